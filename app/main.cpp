// MiroVale's first main: the dispatcher, the movie played over standard input and output, and the
// run loop. The movie's lines are read on a thread of their own and run on the main thread.

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "helper/bridge/Helper.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/linux/LineMovieView.h"
#include "platform/sim/SimApplication.h"

using namespace mirovale;

int main() {
  auto platform = Platform::create(MainBundle::fromExecutable());
  RunLoop& loop = *platform->runLoop;
  if (auto* application = dynamic_cast<SimApplication*>(platform->application.get())) {
    application->onTerminate = [&loop] { loop.stop(); };
  }
  // The dispatcher lives for the whole process.
  auto* helper = new Helper(*platform);

  auto view = std::make_shared<LineMovieView>(std::cout, loop);
  view->setDelegate(helper);
  helper->setFlashView(view);
  auto version = platform->bundle.infoValue("CFBundleShortVersionString");
  LOG_I("Version=%s", version.value_or("").c_str());
  helper->setVersion(version);

  std::thread reader([&loop, view] {
    std::string line;
    while (std::getline(std::cin, line)) {
      loop.post([view, line] { view->feedLine(line); });
    }
    loop.post([view, &loop] { view->endOfInput([&loop] { loop.stop(); }); });
  });
  reader.detach();

  loop.run();
  // Deferred work (timers, hide notifications) finishes before the program ends.
  loop.drain();
  return 0;
}

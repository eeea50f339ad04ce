// MiroVale: the platform, the main interface with its controller and the movie view, and the run
// loop. The movie is played over standard input and output; its lines are read on a thread of
// their own and run on the main thread. Command-line arguments are files opened from outside;
// when MiroVale already runs for this user they are handed to it and this start ends.

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/MainInterface.h"
#include "app/SingleInstance.h"
#include "helper/movie/LineInput.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/sim/SimApplicationScripting.h"
#include "platform/sim/SimFilePanels.h"

using namespace mirovale;

int main(int argc, char** argv) {
  auto platform = Platform::create(MainBundle::fromExecutable());
  RunLoop& loop = *platform->runLoop;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(absolutePath(argv[i]));

  bool onBus = !platform->isSimulated("distributed notifications");
  SingleInstance instance(*platform->distributedNotifications, onBus, SingleInstance::defaultLockPath());
  if (!instance.claim()) return instance.handOver(files) ? 0 : 1;

  platform->application->setTerminationHandler([&loop] { loop.stop(); });
  auto view = std::make_shared<MyFlashView>(std::cout, loop);
  // "#panel PATH" or "#panel cancel" answers the next file panel of the simulation; each
  // "#panel+ PATH" after it adds a path to that answer, for a panel that takes several files.
  SimFilePanels* panels = platform->isSimulated("file panels") ? static_cast<SimFilePanels*>(platform->filePanels.get())
                                                                : nullptr;
  view->setCommand("#panel", [panels](const std::string& argument) {
    if (panels) panels->answerLine(argument);
    else LOG_W("Ignored %s: the file panels are real ones", "#panel");
  });
  view->setCommand("#panel+", [panels](const std::string& argument) {
    if (panels) panels->addToAnswerLine(argument);
    else LOG_W("Ignored %s: the file panels are real ones", "#panel+");
  });

  // What the simulated applications receive (MIROVALE_SCRIPTING_WORLD) is written among the
  // movie's lines: "@scripting APPLICATION: COMMAND -> REPLY", a paste followed by its data.
  if (platform->isSimulated("scripting")) {
    auto* scripting = static_cast<SimApplicationScripting*>(platform->scripting.get());
    scripting->onCommand = [view](const ScriptCommand& command) {
      view->writeNote("scripting", command.text() + (command.data ? " " + *command.data : ""));
    };
  }

  // MIROVALE_LOG_FILE names another log file (tests give each program its own).
  const char* logFile = std::getenv("MIROVALE_LOG_FILE");
  Controller::Options options{logFile && *logFile ? logFile : Controller::logFileName(std::time(nullptr))};
  auto interface = MainInterface::load(*platform, view, options);
  Controller& controller = interface->controller();
  if (controller.hasTerminated()) return 0;
  instance.deliverTo([&](const std::string& path) { interface->openFile(path); },
                     [&] { interface->activate(); });
  interface->finishLaunching(files);

  auto input = LineInput::start(std::cin, view, loop, [&loop] { loop.stop(); });

  // Ended by the end of input, or by the application's termination (the movie's "quit").
  loop.run();
  input->close();
  if (!controller.hasTerminated()) {
    // Deferred work (timers, hide notifications) finishes, then the program ends as when the
    // system asks it to quit.
    loop.drain();
    platform->application->terminate();
  }
  return 0;
}

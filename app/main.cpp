// MiroVale: the platform, the main interface with its controller and the movie view, and the run
// loop. The movie is played over standard input and output; its lines are read on a thread of
// their own and run on the main thread. Command-line arguments are files opened from outside;
// when MiroVale already runs for this user they are handed to it and this start ends. A signal,
// the X server going away or the movie closing its output ends the program as the movie's
// "quit" does.

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/MainInterface.h"
#include "app/SingleInstance.h"
#include "helper/bridge/Helper.h"
#include "helper/capture/CaptureArea.h"
#include "helper/library/LibraryArea.h"
#include "helper/movie/LineInput.h"
#include "platform/Application.h"
#include "platform/Ending.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "helper/movie/ClipboardLines.h"
#include "platform/sim/SimApplicationScripting.h"
#include "platform/sim/SimFilePanels.h"

using namespace mirovale;

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves the end signals to the one waiting.
  ending::watchSignals();
  auto platform = Platform::create(MainBundle::fromExecutable());
  RunLoop& loop = *platform->runLoop;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(absolutePath(argv[i]));

  bool onBus = !platform->isSimulated("distributed notifications");
  SingleInstance instance(*platform->distributedNotifications, onBus, SingleInstance::defaultLockPath());
  if (!instance.claim()) return instance.handOver(files) ? 0 : 1;

  auto view = std::make_shared<MyFlashView>(std::cout, loop);
  // Once the program ends, no further line of the movie runs.
  platform->application->setTerminationHandler([&loop, view] {
    view->close();
    loop.stop();
  });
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
  // "#clipboard ..." puts things on the pasteboard as another program would, or shows it.
  Pasteboard& pasteboard = *platform->pasteboard;
  view->setCommand("#clipboard", [&pasteboard, view = view.get()](const std::string& argument) {
    runClipboardLine(pasteboard, argument, [view](const std::string& line) { view->writeLine(line); });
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

  Helper& helper = controller.helper();
  if (auto* capture = helper.area<CaptureArea>()) capture->keepStrandedRecordings();
  // Ends from outside run on the main thread, as the movie's "quit" does: the lesson's media
  // cleared, the keyboard program stopped, the application terminated.
  ending::setHandler([&loop, &helper](const std::string& reason) {
    loop.post([&helper, reason] {
      if (helper.isTerminating()) return;
      LOG_W("Ending: %s", reason.c_str());
      if (auto* library = helper.area<LibraryArea>()) library->clearLesson();
      helper.quit();
    });
  });
  view->setOutputClosedHandler([] { ending::request("the movie closed its output"); });

  // At the end of input a paste still waiting gets a short while to finish, within the drain below.
  auto input = LineInput::start(STDIN_FILENO, view, loop, [&loop, &helper] {
    if (auto* library = helper.area<LibraryArea>()) library->finishPastesSoon();
    loop.stop();
  });

  // Ended by the end of input, or by the application's termination (the movie's "quit").
  loop.run();
  // Neither the reader nor an end request reaches the loop from here on.
  input->close();
  ending::setHandler(nullptr);
  if (!controller.hasTerminated()) {
    // Deferred work (timers, hide notifications) finishes, then the program ends as when the
    // system asks it to quit.
    loop.drain();
    platform->application->terminate();
  }
  return 0;
}

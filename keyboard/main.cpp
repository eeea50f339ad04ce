// MiroValeKeyboard: the platform, the keyboard interface with its application delegate and the
// movie view, and the run loop. The keyboard movie is played over standard input and output
// (calls of "bramtelkeyboarddata" in, "BramtelKeyboardData" callbacks out). The end of the input
// does not end the program: started by the main program, its input is /dev/null, and it runs
// with its panel until the movie closes it ("closekeyboard"), its parent ends it (SIGTERM) or
// the X server goes away.
//
// Options: -settings FOLDER (the data folder with the language settings) and -restart TOOL (the
// restart tool's path).

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "helper/movie/LineInput.h"
#include "helper/movie/LineMovieView.h"
#include "keyboard/ArgumentDomain.h"
#include "keyboard/Keyboard.h"
#include "keyboard/KeyboardInterface.h"
#include "platform/Application.h"
#include "platform/Ending.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"

using namespace mirovale;

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves the end signals to the one waiting; an
  // end asked for while the program is still starting is kept for the handler below.
  ending::watchSignals();
  auto options = ArgumentDomain::fromCommandLine(argc, argv);
  auto platform = Platform::createKeyboard(MainBundle::fromExecutable());
  RunLoop& loop = *platform->runLoop;
  platform->application->setTerminationHandler([&loop] { loop.stop(); });
  auto view = std::make_shared<LineMovieView>(std::cout, loop, Keyboard::kEventFunction);

  // MIROVALE_KEYBOARD_LOG_FILE names another log file (tests give each program its own). It is not
  // the main program's MIROVALE_LOG_FILE, which a keyboard started by it inherits.
  MiroValeKeyboardAppDelegate::Options delegateOptions;
  if (const char* logFile = std::getenv("MIROVALE_KEYBOARD_LOG_FILE"); logFile && *logFile) {
    delegateOptions.logFile = logFile;
  }
  auto interface = KeyboardInterface::load(*platform, std::move(options), view, delegateOptions);
  if (interface->delegate().hasTerminated()) return 0;
  interface->finishLaunching();

  // A signal (the main program's quit) or the X server going away ends the program as
  // "closekeyboard" does, on the main thread.
  Application& application = *platform->application;
  ending::setHandler([&loop, &application](const std::string& reason) {
    loop.post([&application, reason] {
      LOG_W("Ending: %s", reason.c_str());
      application.terminate();
    });
  });

  auto input = LineInput::start(STDIN_FILENO, view, loop, [] {});
  // Ended by the application's termination: "closekeyboard" from the movie, or an end above.
  loop.run();
  input->close();
  ending::setHandler(nullptr);
  return 0;
}

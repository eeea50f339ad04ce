#pragma once
// Starting the on-screen keyboard program as a child process, with the data folder and the
// restart tool's path as its "settings" and "restart" options.

#include <memory>
#include <optional>
#include <string>

#include "platform/ChildProcess.h"

namespace mirovale {
class MainBundle;
}

namespace mirovale::keys {

// The keyboard program's path below the bundle's resources folder.
inline constexpr const char* kKeyboardExecutable = "MiroValeKeyboard.app/Contents/MacOS/MiroValeKeyboard";

// Starts the keyboard program into `task` unless the one there still runs. `dataFolder` is the
// data folder's path, nothing when it cannot be made. Answers false when it already runs, and
// false with one E line when it cannot be started (a later call tries again).
bool startKeyboardProgram(ChildProcessLauncher& launcher, const MainBundle& bundle,
                          const std::optional<std::string>& dataFolder, std::unique_ptr<ChildProcess>& task);

}  // namespace mirovale::keys

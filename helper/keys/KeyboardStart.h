#pragma once
// Starting the on-screen keyboard program as a child process, with the data folder and the
// restart tool's path as its "settings" and "restart" options.

#include <functional>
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

// Answers the data folder's path, making it when needed; nothing when it cannot be made.
using DataFolder = std::function<std::optional<std::string>()>;

// Starts the keyboard program into `task` unless the one there still runs (then nothing else
// happens: the data folder is not asked for). Answers false when it already runs, and false with
// one E line when it cannot be started (a later call tries again).
bool startKeyboardProgram(ChildProcessLauncher& launcher, const MainBundle& bundle, const DataFolder& dataFolder,
                          std::shared_ptr<ChildProcess>& task);

}  // namespace mirovale::keys

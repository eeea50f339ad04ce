#include "helper/keys/KeyboardStart.h"

#include "platform/Log.h"
#include "platform/MainBundle.h"

namespace mirovale::keys {

bool startKeyboardProgram(ChildProcessLauncher& launcher, const MainBundle& bundle, const DataFolder& dataFolder,
                          std::shared_ptr<ChildProcess>& task) {
  if (task && task->isRunning()) return false;
  auto folder = dataFolder();
  ChildProcessRequest request;
  request.launchPath = bundle.resourcePath() + "/" + kKeyboardExecutable;
  request.workingFolder = bundle.resourcePath();
  // The list ends before the first value that cannot be had: an option without its value gives the
  // keyboard program its default for it.
  request.arguments.push_back("-settings");
  if (folder) {
    request.arguments.push_back(*folder);
    request.arguments.push_back("-restart");
    if (auto restart = bundle.pathForResource("Restart", "")) request.arguments.push_back(*restart);
  }
  std::string error;
  task = launcher.launch(request, &error);
  if (!task) {
    LOG_E("Cannot start the keyboard program %s: %s", request.launchPath.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace mirovale::keys

#include "platform/linux/SpawnWorkspace.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/MainBundle.h"
#include "platform/WorkspaceRequests.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/Spawn.h"

namespace mirovale {

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A program named without a folder is looked up on PATH; one named by a relative path (in a
// desktop entry) is refused as an application named so is.
std::optional<std::string> programPath(const std::string& program) {
  if (refusedApplicationName(program)) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return std::nullopt;
  }
  return findOnPath(program);
}

// xdg-open ends with a failure when it finds no application for the target; on desktops it does
// not know it runs the application itself and ends only with it.
bool startWithXdgOpen(const std::string& target, std::chrono::milliseconds patience, std::string* error) {
  auto opener = findOnPath("xdg-open");
  if (!opener) return fail(error, "xdg-open is not installed");
  return spawnDetachedExpectingSuccess({*opener, target}, patience, error);
}

}  // namespace

std::optional<std::vector<std::string>> SpawnWorkspace::applicationCommand(const std::string& application,
                                                                           std::string* error) {
  if (auto refused = refusedApplicationName(application)) {
    fail(error, *refused);
    return std::nullopt;
  }
  if (application.find('/') != std::string::npos) {
    // A path: an application bundle or a program.
    if (isFolder(application)) {
      auto program = MainBundle(application).executablePath();
      if (!program || !isExecutableFile(*program)) {
        fail(error, "not an application bundle with a program");
        return std::nullopt;
      }
      return std::vector<std::string>{*program};
    }
    if (!isExecutableFile(application)) {
      fail(error, pathExists(application) ? "not a program" : "no such file or folder");
      return std::nullopt;
    }
    return std::vector<std::string>{application};
  }
  // A name: a desktop application first, then a program on PATH.
  if (auto command = desktopApplicationCommand(application)) {
    auto program = programPath(command->front());
    if (!program) {
      fail(error, "the desktop application's program is not installed");
      return std::nullopt;
    }
    command->front() = *program;
    return command;
  }
  if (auto program = findOnPath(application)) return std::vector<std::string>{*program};
  fail(error, "no application of that name");
  return std::nullopt;
}

bool SpawnWorkspace::launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                                       std::string* error) {
  auto command = applicationCommand(application, error);
  if (!command) return false;
  command->insert(command->end(), arguments.begin(), arguments.end());
  return spawnDetached(*command, error).has_value();
}

bool SpawnWorkspace::openFile(const std::string& path, std::string* error) {
  if (auto refused = refusedFilePath(path)) return fail(error, *refused);
  if (!pathExists(path)) return fail(error, "no such file or folder");
  return startWithXdgOpen(path, openerPatience_, error);
}

bool SpawnWorkspace::openURL(const std::string& url, std::string* error) {
  if (auto refused = refusedURL(url)) return fail(error, *refused);
  return startWithXdgOpen(url, openerPatience_, error);
}

}  // namespace mirovale

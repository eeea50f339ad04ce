#include "platform/linux/ZenityFilePanels.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Log.h"

extern char** environ;

namespace mirovale {

namespace {

std::optional<std::string> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = joinPath(folder, name);
      if (access(candidate.c_str(), X_OK) == 0 && !isDirectory(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string upperCase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "--file-filter=jpg png | *.jpg *.JPG *.png *.PNG": the patterns match case-sensitively.
std::optional<std::string> fileFilter(const std::vector<std::string>& types) {
  if (types.empty()) return std::nullopt;
  std::string names, patterns;
  for (const auto& type : types) {
    names += (names.empty() ? "" : " ") + type;
    patterns += " *." + type;
    if (upperCase(type) != type) patterns += " *." + upperCase(type);
  }
  return "--file-filter=" + names + " |" + patterns;
}

std::string startPath(const std::string& directory, const std::string& fileName) {
  return joinPath(directory.empty() ? "." : directory, fileName.empty() ? "" : fileName);
}

}  // namespace

std::unique_ptr<ZenityFilePanels> ZenityFilePanels::create(std::string* reason, std::optional<std::string> program) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    *reason = "no display";
    return nullptr;
  }
  if (!program) program = findOnPath("zenity");
  if (!program || access(program->c_str(), X_OK) != 0) {
    *reason = "zenity is not installed";
    return nullptr;
  }
  return std::unique_ptr<ZenityFilePanels>(new ZenityFilePanels(*program));
}

std::optional<std::string> ZenityFilePanels::runSavePanel(const SavePanelRequest& request) {
  std::vector<std::string> arguments = {"--file-selection", "--save", "--confirm-overwrite",
                                        "--title=" + request.title,
                                        "--filename=" + startPath(request.directory, request.fileName)};
  if (auto filter = fileFilter(request.allowedTypes)) arguments.push_back(*filter);
  auto paths = run(arguments);
  if (!paths || paths->empty()) return std::nullopt;
  return withAllowedType(paths->front(), request.allowedTypes);
}

std::optional<std::vector<std::string>> ZenityFilePanels::runOpenPanel(const OpenPanelRequest& request) {
  std::vector<std::string> arguments = {"--file-selection", "--title=" + request.title,
                                        "--filename=" + startPath(request.directory, request.fileName)};
  // One path a line: "|", zenity's own separator, may stand in a file name.
  if (request.multipleSelection) arguments.insert(arguments.end(), {"--multiple", "--separator=\n"});
  if (auto filter = fileFilter(request.allowedTypes)) arguments.push_back(*filter);
  auto paths = run(arguments);
  if (!paths || paths->empty()) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::string>> ZenityFilePanels::run(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    LOG_W("Unable to run %s: %s", program_.c_str(), describeError(errno).c_str());
    return std::nullopt;
  }
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The toolkit's own chatter stays out of the log.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    LOG_W("Unable to run %s: %s", program_.c_str(), describeError(spawned).c_str());
    return std::nullopt;
  }

  std::string output;
  char buffer[4096];
  while (true) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    LOG_W("%s ended abnormally (status %d)", program_.c_str(), status);
    return std::nullopt;
  }
  if (WEXITSTATUS(status) != 0) return std::nullopt;  // cancelled

  std::vector<std::string> paths;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) paths.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace mirovale

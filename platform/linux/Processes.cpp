#include "platform/linux/Processes.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mirovale {

namespace {

// Environments are small; a larger one is read only this far.
constexpr std::size_t kMaxEnvironmentBytes = 1 << 20;

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

struct StatFields {
  char state = 0;
  std::uint64_t startTime = 0;
};

std::optional<StatFields> readStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(procPath(pid, "stat"));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name is in parentheses and may hold spaces and parentheses itself.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  StatFields stat;
  // Fields after the name start at the state (3); the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
    if (i == 3) stat.state = field[0];
  }
  try {
    stat.startTime = std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
  return stat;
}

}  // namespace

std::optional<std::uint64_t> processStartTime(pid_t pid) {
  auto stat = readStat(pid);
  if (!stat) return std::nullopt;
  return stat->startTime;
}

bool processRuns(pid_t pid, std::uint64_t startTime) {
  auto stat = readStat(pid);
  return stat && stat->startTime == startTime && stat->state != 'Z' && stat->state != 'X';
}

std::optional<std::string> processProgram(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  char target[PATH_MAX];
  ssize_t length = readlink(procPath(pid, "exe").c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

std::optional<std::string> processEnvironmentValue(pid_t pid, const std::string& name) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(procPath(pid, "environ"), std::ios::binary);
  // In pieces: a room of the whole limit, made for every process looked at, costs more than the
  // look itself.
  std::string text;
  char piece[4096];
  while (text.size() < kMaxEnvironmentBytes && in) {
    in.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, kMaxEnvironmentBytes - text.size())));
    text.append(piece, static_cast<std::size_t>(in.gcount()));
  }
  std::string prefix = name + "=";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, prefix.size(), prefix) == 0) {
      return text.substr(start + prefix.size(), end - start - prefix.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<pid_t> processesWithEnvironment(const std::string& name, const std::string& value) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  pid_t self = getpid();
  uid_t user = geteuid();
  while (dirent* entry = readdir(proc)) {
    std::string text = entry->d_name;
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(text));
    // Only this user's: an administrator can read every process, and must end only their own.
    struct stat status;
    if (stat(("/proc/" + text).c_str(), &status) != 0 || status.st_uid != user) continue;
    if (pid != self && processEnvironmentValue(pid, name) == value) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

std::string newLineageToken() {
  static std::atomic<unsigned> count{0};
  return std::to_string(getpid()) + "-" + std::to_string(processStartTime(getpid()).value_or(0)) + "-" +
         std::to_string(++count);
}

}  // namespace mirovale

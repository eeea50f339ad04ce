// Restart BUNDLE
//
// Restarts the program of that bundle (its Contents/MacOS program) that started this tool: waits
// until that process has ended, then starts the program again in a session of its own, with the
// named options ("-name value" pairs) that process was running with and its lineage (so that
// the main program still finds a keyboard it started), and ends without waiting for it. The main
// program starts the tool just before it quits, so that it comes back with new settings. A
// program that does not end itself for a restart (its Info.plist says MiroValeRestartEndsRunning,
// as the keyboard program's does) is asked to end (SIGTERM) by the tool. Other processes running
// the same program (a second keyboard) are left alone. When the process that started the tool
// is not that program (it has ended already, or the tool was started by hand), the program
// comes back once none of it runs, with the options of the first one found.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainBundle.h"
#include "platform/linux/Processes.h"
#include "platform/linux/Spawn.h"

using namespace mirovale;

namespace {

// How long the application may take to end. Longer only keeps a forgotten restart waiting;
// shorter could give up on an application that is still writing its files.
constexpr auto kGiveUpAfter = std::chrono::minutes(5);
// How often the processes are looked at; the restart comes at most this late.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The processes other than this one that run that program. Processes of other users cannot be
// read and do not count.
std::vector<pid_t> processesRunning(const std::string& program) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  std::string self = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    char target[PATH_MAX];
    ssize_t length = readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == program) {
      found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  closedir(proc);
  return found;
}

// The "-name value" pairs of a process's command line, in their order; files and other
// arguments are left out.
std::vector<std::string> namedOptions(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> options;
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i].size() < 2 || arguments[i][0] != '-') continue;
    options.push_back(arguments[i]);
    options.push_back(arguments[++i]);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Read first: once the process that started the tool has ended, the tool has another parent.
  pid_t requester = getppid();
  if (argc != 2 || argv[1][0] == '\0') {
    LOG_E("Usage: Restart BUNDLE");
    return 2;
  }
  std::string bundlePath = argv[1];
  auto executable = MainBundle(bundlePath).executablePath();
  char resolved[PATH_MAX];
  if (!executable || !isExecutableFile(*executable) || !realpath(executable->c_str(), resolved)) {
    LOG_E("No program to restart in %s", bundlePath.c_str());
    return 1;
  }
  std::string program = resolved;

  std::vector<std::string> command = {program};
  // The restarted program belongs to the lineage of the process it replaces, and to no other.
  EnvironmentChanges environment = {{kLineageVariable, std::nullopt}};
  auto startTime = processStartTime(requester);
  if (startTime && processProgram(requester) == program) {
    // The process that asked: only it is ended and waited for, and it comes back as it ran.
    auto options = namedOptions(requester);
    command.insert(command.end(), options.begin(), options.end());
    if (auto lineage = processEnvironmentValue(requester, kLineageVariable)) environment = {{kLineageVariable, lineage}};
    if (MainBundle(bundlePath).infoValue("MiroValeRestartEndsRunning") == "true") kill(requester, SIGTERM);
    auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
    while (processRuns(requester, *startTime)) {
      if (std::chrono::steady_clock::now() >= giveUp) {
        LOG_E("%s is still running; not restarted", program.c_str());
        return 1;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  } else {
    // Started otherwise (by hand, or after the program that asked has already ended): the
    // program comes back once none of it runs, as the first one found ran; nothing is ended.
    auto running = processesRunning(program);
    if (!running.empty()) {
      auto options = namedOptions(running.front());
      command.insert(command.end(), options.begin(), options.end());
    }
    auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
    while (!processesRunning(program).empty()) {
      if (std::chrono::steady_clock::now() >= giveUp) {
        LOG_E("%s is still running; not restarted", program.c_str());
        return 1;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  std::string error;
  if (!spawnDetached(command, &error, environment)) {
    LOG_E("Unable to start %s: %s", program.c_str(), error.c_str());
    return 1;
  }
  LOG_I("Restarted %s", program.c_str());
  return 0;
}

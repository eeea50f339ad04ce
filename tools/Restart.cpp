// Restart BUNDLE
//
// Waits until the application of that bundle (its Contents/MacOS program, run by this user) has
// ended, then starts it again in a session of its own and ends without waiting for it. The
// programs start it just before they quit, so that they come back with new settings.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainBundle.h"
#include "platform/linux/Spawn.h"

using namespace mirovale;

namespace {

// How long the application may take to end. Longer only keeps a forgotten restart waiting;
// shorter could give up on an application that is still writing its files.
constexpr auto kGiveUpAfter = std::chrono::minutes(5);
// How often the processes are looked at; the restart comes at most this late.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Whether a process other than this one runs that program. Processes of other users cannot be
// read and do not count.
bool isRunning(const std::string& program) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool running = false;
  std::string self = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    char target[PATH_MAX];
    ssize_t length = readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == program) {
      running = true;
      break;
    }
  }
  closedir(proc);
  return running;
}

}  // namespace

int main(int argc, char** argv) {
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

  auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
  while (isRunning(program)) {
    if (std::chrono::steady_clock::now() >= giveUp) {
      LOG_E("%s is still running; not restarted", program.c_str());
      return 1;
    }
    std::this_thread::sleep_for(kPollInterval);
  }

  std::string error;
  if (!spawnDetached({program}, &error)) {
    LOG_E("Unable to start %s: %s", program.c_str(), error.c_str());
    return 1;
  }
  LOG_I("Restarted %s", program.c_str());
  return 0;
}

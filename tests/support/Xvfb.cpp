#include "support/Xvfb.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace mirovale::test {

namespace {

// The process id written in an X server's lock file, or -1.
pid_t lockOwner(const std::string& lock) {
  std::ifstream in(lock);
  long pid = -1;
  if (!(in >> pid)) return -1;
  return static_cast<pid_t>(pid);
}

}  // namespace

Xvfb::Xvfb(int firstDisplay, int width, int height) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) {
    reason_ = "Xvfb is not installed";
    return;
  }
  for (int number = firstDisplay; number < firstDisplay + 40; ++number) {
    // A lock file or socket means another server has the number.
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    struct stat st;
    if (stat(lock.c_str(), &st) == 0 || stat(socket.c_str(), &st) == 0) continue;

    std::string display = ":" + std::to_string(number);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"/usr/bin/Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      reason_ = "Xvfb cannot be started";
      return;
    }
    // Wait until it answers, or until it has ended (display number taken after all).
    for (int i = 0; i < 100; ++i) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      // The server that answers must be ours: another test may have started one on the same
      // number a moment earlier, and ours then ends when it finds the lock taken.
      if (Display* d = XOpenDisplay(display.c_str())) {
        XCloseDisplay(d);
        if (lockOwner(lock) == pid) {
          pid_ = pid;
          display_ = display;
          return;
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  reason_ = "Xvfb did not start on any display number";
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

DisplayEnvironment::DisplayEnvironment(const std::string& display) {
  if (const char* old = std::getenv("DISPLAY")) {
    had_ = true;
    old_ = old;
  }
  setenv("DISPLAY", display.c_str(), 1);
}

DisplayEnvironment::~DisplayEnvironment() {
  if (had_) setenv("DISPLAY", old_.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace mirovale::test

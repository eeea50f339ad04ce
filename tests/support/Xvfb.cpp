#include "support/Xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace mirovale::test {

namespace {

// The descriptor the server writes its display number to.
constexpr int kDisplayFd = 3;
// A loaded machine can take a while to start a server with a large screen.
constexpr auto kStartTimeout = std::chrono::seconds(20);

// The display number the server writes, one line; empty when it ends or falls silent first.
std::string readDisplayNumber(int fd) {
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    if (c == '\n') return number;
    if (c < '0' || c > '9' || number.size() > 8) return "";
    number += c;
  }
}

}  // namespace

Xvfb::Xvfb(int width, int height) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) {
    reason_ = "Xvfb is not installed";
    return;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    reason_ = "no pipe for the display number";
    return;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // dup2 clears close-on-exec on the copy only: the server alone holds the write end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    reason_ = "Xvfb cannot be started";
    return;
  }
  std::string number = readDisplayNumber(fds[0]);
  close(fds[0]);
  if (!number.empty()) {
    std::string display = ":" + number;
    if (Display* d = XOpenDisplay(display.c_str())) {
      XCloseDisplay(d);
      pid_ = pid;
      display_ = display;
      return;
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  reason_ = "Xvfb did not start";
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

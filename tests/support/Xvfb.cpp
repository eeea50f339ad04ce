#include "support/Xvfb.h"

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

// Where the server writes its display number: the descriptor it is told in -displayfd.
constexpr int kDisplayFd = 3;
// A server that has not answered by then is taken as unable to start.
constexpr int kStartTimeoutMs = 20000;

// The display number the server writes once it accepts connections: digits and a newline.
// Empty when the pipe closes first (the server ended) or the time runs out.
std::string readDisplayNumber(int fd) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[32];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > 16) return {};
  }
  text.resize(text.find('\n'));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

}  // namespace

Xvfb::Xvfb(int width, int height) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) {
    reason_ = "Xvfb is not installed";
    return;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    reason_ = "no pipe for Xvfb's display number";
    return;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0",
                                   screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // dup2 onto another number clears close-on-exec in the child, so the write end is first moved
  // off the number the server is told.
  int writer = fcntl(fds[1], F_DUPFD_CLOEXEC, kDisplayFd + 1);
  close(fds[1]);
  if (writer >= 0) posix_spawn_file_actions_adddup2(&actions, writer, kDisplayFd);
  pid_t pid = -1;
  int rc = writer < 0 ? EBADF : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (writer >= 0) close(writer);
  if (rc != 0) {
    close(fds[0]);
    reason_ = "Xvfb cannot be started";
    return;
  }
  std::string number = readDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    reason_ = "Xvfb did not start";
    return;
  }
  pid_ = pid;
  display_ = ":" + number;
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

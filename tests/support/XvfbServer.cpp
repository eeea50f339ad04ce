/*
 * Starts a private Xvfb on the first display number, counting up from a given one, whose lock file
 * does not exist and whose server reports that same number back. The helper spawns the server with
 * -displayfd aimed at a pipe and reads the number from it. The constructor tries at most 32
 * numbers and stops early when Xvfb cannot be run at all. The destructor ends and reaps the server
 * only if one started.
 */
#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace mirovale::test {

namespace {

// Starts Xvfb on one display number; it writes the number to the pipe once it accepts clients.
pid_t start(int number, int width, int height, std::string* failure) {
  int fds[2];
  if (pipe(fds) != 0) {
    *failure = "pipe failed";
    return -1;
  }
  // The read end is close-on-exec so the server does not inherit it; the write end stays
  // inheritable because its number is passed in -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string display = ":" + std::to_string(number);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-displayfd", fd};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy lets read see end of file if the server exits without writing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    *failure = std::string("cannot run Xvfb: ") + std::strerror(rc);
    return -1;
  }
  char buffer[32] = {};
  std::size_t got = 0;
  pollfd p{fds[0], POLLIN, 0};
  // Up to 10 s for the server to come up.
  while (got < sizeof buffer - 1 && poll(&p, 1, 10000) > 0) {
    ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (std::memchr(buffer, '\n', got)) break;
  }
  close(fds[0]);
  // A server that writes another number, such as "97\n" when asked for 96, counts as failed.
  if (got > 0 && std::atoi(buffer) == number) return pid;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  *failure = "Xvfb did not start on " + display;
  return -1;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int firstDisplay) {
  for (int number = firstDisplay; number < firstDisplay + 32; ++number) {
    std::string lock = "/tmp/.X";
    lock += std::to_string(number);
    lock += "-lock";
    if (access(lock.c_str(), F_OK) == 0) continue;
    pid_ = start(number, width, height, &failure_);
    if (pid_ > 0) {
      display_ = ":" + std::to_string(number);
      failure_.clear();
      return;
    }
    // A spawn failure means Xvfb cannot run, so later numbers are not tried; a server that did not
    // start moves on to the next number.
    if (failure_.rfind("cannot run", 0) == 0) return;
  }
  if (failure_.empty()) failure_ = "no free display number";
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace mirovale::test

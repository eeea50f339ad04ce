#include "support/SteeredChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace mirovale::test {

namespace {

// The child's ends of the two pipes (in the child only).
int toTest = -1;
int fromTest = -1;

}  // namespace

SteeredChild::SteeredChild(const std::function<int()>& body) {
  int up[2], down[2];
  if (pipe2(up, O_CLOEXEC) != 0) return;
  if (pipe2(down, O_CLOEXEC) != 0) {
    close(up[0]);
    close(up[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(up[0]);
    close(down[1]);
    toTest = up[1];
    fromTest = down[0];
    _exit(body());
  }
  close(up[1]);
  close(down[0]);
  fromChild_ = up[0];
  toChild_ = down[1];
  if (pid_ < 0) {
    close(fromChild_);
    close(toChild_);
    fromChild_ = toChild_ = -1;
  }
}

SteeredChild::~SteeredChild() {
  if (pid_ > 0) kill();
  if (fromChild_ >= 0) close(fromChild_);
  if (toChild_ >= 0) close(toChild_);
}

void SteeredChild::reached() {
  char byte = 'm';
  while (write(toTest, &byte, 1) < 0 && errno == EINTR) {
  }
  // The test's end closing (or the test's end) lets the child go on too.
  while (read(fromTest, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool SteeredChild::nextMoment() {
  char byte;
  ssize_t n;
  while ((n = read(fromChild_, &byte, 1)) < 0 && errno == EINTR) {
  }
  return n == 1;
}

void SteeredChild::goOn() {
  char byte = 'g';
  while (write(toChild_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void SteeredChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int SteeredChild::finish() {
  if (pid_ <= 0) return -1;
  // Every moment left goes on at once: the child's reads find the pipe closed.
  close(toChild_);
  toChild_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mirovale::test

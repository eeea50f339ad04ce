#include "app/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Files.h"

namespace mirovale {

namespace {

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Checks the open file before anything is written to it.
bool acceptable(int fd, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(error, describeError(errno));
  if (!S_ISREG(st.st_mode)) return fail(error, "not a regular file");
  if (st.st_uid != geteuid()) return fail(error, "owned by another user");
  // Another name for the same file could be read by whoever made it.
  if (st.st_nlink != 1) return fail(error, "the file has other names");
  return true;
}

}  // namespace

std::unique_ptr<LogFile> LogFile::open(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    fail(error, errno == ELOOP ? "the name is a link" : describeError(errno));
    return nullptr;
  }
  // A FIFO put there is not waited for (O_NONBLOCK) but refused. The file is emptied only once it
  // is known to be ours, and an older file of ours is made unreadable to others first.
  std::string why;
  if (acceptable(fd, &why) && (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0)) why = describeError(errno);
  if (!why.empty()) {
    fail(error, why);
    ::close(fd);
    return nullptr;
  }
  fflush(stderr);
  if (dup2(fd, STDERR_FILENO) < 0) {
    fail(error, describeError(errno));
    ::close(fd);
    return nullptr;
  }
  ::close(fd);
  return std::unique_ptr<LogFile>(new LogFile(path));
}

void LogFile::close() {
  if (!open_) return;
  open_ = false;
  fflush(stderr);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDERR_FILENO);
  ::close(null);
}

}  // namespace mirovale

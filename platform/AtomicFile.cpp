#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Files.h"

namespace mirovale {

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    unlink(tempPath_.c_str());
  }
}

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& path, std::string* error) {
  std::string temp = joinPath(parentPath(path), "." + lastPathComponent(path) + ".XXXXXX");
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = describeError(errno);
    return nullptr;
  }
  // mkstemp makes the file private; the files written here are ordinary documents.
  fchmod(fd, 0644);
  return std::unique_ptr<AtomicFile>(new AtomicFile(path, name.data(), fd));
}

bool AtomicFile::write(std::string_view data) {
  if (fd_ < 0 || errno_ != 0) return false;
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::commit(Replace replace, std::string* error, Sync sync) {
  if (fd_ < 0) {
    if (error) *error = describeError(EBADF);
    return false;
  }
  int failure = errno_;
  if (failure == 0 && sync == Sync::Yes && fsync(fd_) != 0) failure = errno;
  if (close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
  bool renamed = false;
  if (failure == 0) {
    if (replace == Replace::Yes) {
      renamed = rename(tempPath_.c_str(), path_.c_str()) == 0;
      if (!renamed) failure = errno;
    } else if (link(tempPath_.c_str(), path_.c_str()) != 0) {
      // A hard link never replaces what is there: the check and the write are one step.
      failure = errno;
    }
  }
  if (!renamed) unlink(tempPath_.c_str());
  if (failure != 0 && error) *error = describeError(failure);
  return failure == 0;
}

}  // namespace mirovale

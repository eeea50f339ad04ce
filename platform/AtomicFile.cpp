#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/FileNames.h"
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

namespace {

// Creates a new file of a free name beside the path (a name that fits the folder's limit, however
// long the path's own name is). Its mode is what the file mode creation mask gives a new file, as
// for any document the user makes.
int createBeside(const std::string& path, std::string* tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryNameBeside(path, 6);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      *tempPath = name;
      return fd;
    }
  }
  return -1;
}

}  // namespace

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& path, std::string* error, Links links) {
  // A link of the user's own is written through: the file it names is the one replaced.
  bool throughLink = links != Links::refuse;
  auto target = throughLink ? followUserLink(path, error) : std::optional<std::string>(path);
  if (!target) return nullptr;
  std::string temp;
  int fd = createBeside(*target, &temp);
  if (fd < 0) {
    if (error) *error = describeError(errno);
    return nullptr;
  }
  // A file that is replaced keeps its mode, and its group where the user may give it.
  struct stat existing;
  int found = throughLink ? stat(target->c_str(), &existing) : lstat(target->c_str(), &existing);
  if (found == 0 && S_ISREG(existing.st_mode)) {
    fchmod(fd, existing.st_mode & 0777);
    if (fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
      // Not a group of the user: the file keeps the user's own group.
    }
  }
  return std::unique_ptr<AtomicFile>(new AtomicFile(*target, temp, fd));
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

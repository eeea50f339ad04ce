#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileNames.h"
#include "platform/Files.h"

namespace mirovale {

namespace {

// Temporary names tried before giving up: only a folder filled on purpose runs out.
constexpr int kNameTries = 100;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void lock(int fd) {
  // A file system without locks fails here; the files it holds are then never taken for stale.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// A new file of a temporary name of ours in the folder, locked. A write that removes stale files
// there may take it for one between its creation and the lock: then another name is tried.
int createNamed(const std::string& folder, std::string* tempPath) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string path = joinPath(folder, temporaryFileName());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    lock(fd);
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && sameFile(opened, named)) {
      *tempPath = path;
      return fd;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// The file of our temporary name in the open folder is removed when no writer holds it.
void removeIfStale(int folder, const char* name) {
  int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A file that replaces one its owner may only write keeps that mode while it is written.
  if (fd < 0 && errno == EACCES) fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened, named;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(opened, named)) {
    unlinkat(folder, name, 0);
  }
  close(fd);
}

// Removes the temporary files of ours (isTemporaryFileName) in the folder that no writer holds
// any more: regular files of this user only, never followed.
void removeStaleTemporaryFiles(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> names;
  folderEntriesAt(fd, &names);
  for (const auto& name : names) {
    if (isTemporaryFileName(name)) removeIfStale(fd, name.c_str());
  }
  close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ < 0) return;
  // Removed while still locked, so no other write takes it for stale meanwhile.
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
  close(fd_);
  fd_ = -1;
}

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& path, std::string* error, Links links) {
  // A link of the user's own is written through: the file it names is the one replaced.
  bool throughLink = links != Links::refuse;
  auto target = throughLink ? followUserLink(path, error) : std::optional<std::string>(path);
  if (!target) return nullptr;
  std::string folder = parentPath(*target);
  removeStaleTemporaryFiles(folder);
  // Its mode is what the file mode creation mask gives a new file, as for any document the user
  // makes.
  std::string temp;
  // An unnamed file is linked in through /proc/self/fd: without /proc it could not be.
  int fd = access("/proc/self/fd", F_OK) == 0 ? open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
  if (fd >= 0) {
    lock(fd);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    // No unnamed files here (EISDIR, EINVAL: a kernel without them; ENOENT: no /proc, or no
    // folder, which the named file then reports).
    fd = createNamed(folder, &temp);
  }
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

int AtomicFile::linkUnnamed(const std::string& path) {
  // Linking the descriptor itself (AT_EMPTY_PATH) takes a capability that users lack.
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int AtomicFile::linkTemporary() {
  std::string folder = parentPath(path_);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = joinPath(folder, temporaryFileName());
    int failure = linkUnnamed(name);
    if (failure == 0) tempPath_ = name;
    if (failure != EEXIST) return failure;
  }
  return EEXIST;
}

bool AtomicFile::commit(Replace replace, std::string* error, Sync sync) {
  if (fd_ < 0) {
    if (error) *error = describeError(EBADF);
    return false;
  }
  int failure = errno_;
  if (failure == 0 && sync == Sync::Yes && fsync(fd_) != 0) failure = errno;
  if (failure == 0 && replace == Replace::No) {
    // A hard link never replaces what is there: the check and the write are one step.
    if (tempPath_.empty()) failure = linkUnnamed(path_);
    else if (link(tempPath_.c_str(), path_.c_str()) != 0) failure = errno;
  } else if (failure == 0) {
    // A rename replaces in one step, but only a name: the unnamed file gets one first.
    if (tempPath_.empty()) failure = linkTemporary();
    if (failure == 0 && rename(tempPath_.c_str(), path_.c_str()) != 0) failure = errno;
    if (failure == 0) tempPath_.clear();  // the target's name now
  }
  discard();
  if (failure != 0 && error) *error = describeError(failure);
  return failure == 0;
}

}  // namespace mirovale

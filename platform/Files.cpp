#include "platform/Files.h"

#include "platform/AtomicFile.h"
#include "platform/FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mirovale {

namespace {

// Makes each missing level of an absolute folder path below the home folder, which is never
// made itself: a home folder that is missing stays missing. A folder outside the home folder
// gets only its last level.
void makeLevelsBelowHome(const std::string& path) {
  std::string home = homeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (path.size() <= home.size() || path.compare(0, home.size(), home) != 0 || path[home.size()] != '/') {
    mkdir(path.c_str(), 0700);
    return;
  }
  struct stat st;
  if (stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  for (size_t slash = path.find('/', home.size() + 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

bool fail(std::string* error, int errorNumber) {
  if (error) *error = describeError(errorNumber);
  return false;
}

// The first folder among the entries of the open folder, after removing every other entry;
// nothing when it holds no folder. False in *ok when something could not be removed.
std::optional<std::string> removeFilesIn(int folder, bool* ok, std::string* error) {
  int listing = dup(folder);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    *ok = fail(error, errno);
    if (listing >= 0) close(listing);
    return std::nullopt;
  }
  std::optional<std::string> subfolder;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) {
      if (!subfolder) subfolder = entry->d_name;
    } else if (unlinkat(folder, entry->d_name, 0) != 0 && errno != ENOENT) {
      *ok = fail(error, errno);
      break;
    }
  }
  closedir(dir);
  return subfolder;
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// Removes the folder `name` of the open folder `parent` with all it holds. However deep the tree,
// three descriptors at most are open at once besides `parent`: the walk goes down into one
// folder at a time and back up through "..", checking on the way up that it arrives where it
// came from, so that a folder moved meanwhile cannot lead it elsewhere.
bool removeFolderAt(int parent, const char* name, std::string* error) {
  int current = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (current < 0) return errno == ENOENT || fail(error, errno);
  // The names walked down through, each with the identity of the folder that holds it.
  std::vector<std::pair<std::string, FileIdentity>> path;
  bool ok = true;
  while (ok) {
    auto subfolder = removeFilesIn(current, &ok, error);
    if (!ok) break;
    if (subfolder) {
      auto here = identityOf(current);
      int child = openat(current, subfolder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (!here || child < 0) {
        ok = fail(error, errno);
        break;
      }
      path.emplace_back(*subfolder, *here);
      close(current);
      current = child;
      continue;
    }
    // Empty: remove it from the folder above.
    if (path.empty()) break;
    int up = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0 || identityOf(up) != std::optional<FileIdentity>(path.back().second)) {
      if (up >= 0) close(up);
      if (error) *error = "a folder was moved while it was removed";
      ok = false;
      break;
    }
    close(current);
    current = up;
    if (unlinkat(current, path.back().first.c_str(), AT_REMOVEDIR) != 0) ok = fail(error, errno);
    path.pop_back();
  }
  close(current);
  if (ok && unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = fail(error, errno);
  return ok;
}

bool removeAt(int parent, const char* name, std::string* error) {
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || fail(error, errno);
  if (S_ISDIR(st.st_mode)) return removeFolderAt(parent, name, error);
  if (unlinkat(parent, name, 0) != 0) return fail(error, errno);
  return true;
}

}  // namespace

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::string preferencesFolder() {
  std::string folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') folder = config;
  else folder = homeFolder() + "/.config";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!isDirectory(folder)) makeLevelsBelowHome(folder);
  return folder;
}

namespace {

// The value of XDG_VIDEOS_DIR in a user-dirs.dirs text: "$HOME/..." or a full path, in double
// quotes; nothing when it names no usable folder.
std::optional<std::string> configuredVideosFolder(const std::string& text) {
  std::optional<std::string> folder;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    constexpr std::string_view kKey = "XDG_VIDEOS_DIR=\"";
    if (!line.starts_with(kKey) || !line.ends_with('"') || line.size() < kKey.size() + 1) continue;
    std::string value(line.substr(kKey.size(), line.size() - kKey.size() - 1));
    if (value == "$HOME" || value.starts_with("$HOME/")) value = homeFolder() + value.substr(5);
    // A later line replaces an earlier one, as for the shell that the file is written for.
    if (value.starts_with("/")) folder = value;
  }
  return folder;
}

}  // namespace

std::optional<std::string> videosFolder(std::string* error) {
  std::string folder = joinPath(homeFolder(), "Videos");
  // A file too large for a list of folders is none.
  if (auto text = readRegularFile(joinPath(preferencesFolder(), "user-dirs.dirs"), 65536)) {
    folder = configuredVideosFolder(*text).value_or(folder);
  }
  // The user's own folder may be a link to one elsewhere.
  auto isFolder = [&] {
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (!isFolder()) makeLevelsBelowHome(folder);
  if (!isFolder()) {
    if (error) *error = folder + " cannot be made";
    return std::nullopt;
  }
  return folder;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> followUserLink(const std::string& path, std::string* error) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  auto refuse = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string folder = parentPath(path);
  struct stat folderStat;
  // Anyone may replace a link in such a folder between the check and the write.
  if (stat(folder.c_str(), &folderStat) != 0 || (folderStat.st_mode & S_IWOTH)) {
    return refuse("a link in a folder everyone may write to");
  }
  if (link.st_uid != geteuid()) return refuse("a link of another user");
  std::vector<char> buffer(static_cast<size_t>(link.st_size > 0 ? link.st_size : 255) + 1);
  ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return refuse("an unreadable link");
  std::string target(buffer.data(), static_cast<size_t>(length));
  if (target[0] != '/') target = joinPath(folder, target);
  struct stat targetStat;
  if (lstat(target.c_str(), &targetStat) == 0 && S_ISLNK(targetStat.st_mode)) return refuse("a link to a link");
  return target;
}

namespace {

bool hasTypeThroughUserLink(const std::string& path, mode_t type) {
  auto target = followUserLink(path);
  struct stat st;
  return target && lstat(target->c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

bool isDirectoryThroughUserLink(const std::string& path) { return hasTypeThroughUserLink(path, S_IFDIR); }
bool isRegularFileThroughUserLink(const std::string& path) { return hasTypeThroughUserLink(path, S_IFREG); }

bool writeFileAtomically(const std::string& path, std::string_view data, std::string* error, bool replace) {
  auto file = AtomicFile::create(path, error);
  if (!file) return false;
  file->write(data);
  return file->commit(replace ? AtomicFile::Replace::Yes : AtomicFile::Replace::No, error);
}

namespace {

int openRegular(int folder, const std::string& path, bool refuseLink, std::string* error, std::uint64_t* size) {
  // Without blocking: opening a FIFO for reading would wait for a writer that may never come.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (refuseLink ? O_NOFOLLOW : 0);
  int fd = openat(folder, path.c_str(), flags);
  if (fd < 0) {
    if (error) *error = refuseLink && errno == ELOOP ? "the name is a link" : describeError(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    close(fd);
    return -1;
  }
  // Regular files never block; reads are plain from here on.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

}  // namespace

int openRegularFile(const std::string& path, Links links, std::string* error, std::uint64_t* size) {
  std::optional<std::string> target = path;
  if (links == Links::userOnly) {
    // The file read is the one a write through the link replaces.
    target = followUserLink(path, error);
    if (!target) return -1;
    links = Links::refuse;
  }
  return openRegular(AT_FDCWD, *target, links == Links::refuse, error, size);
}

int openRegularFileAt(int folder, const std::string& name, std::string* error, std::uint64_t* size) {
  return openRegular(folder, name, true, error, size);
}


bool replaceFileAtFixedName(const std::string& path, std::string_view data, std::string* error) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // Root could rename over another user's file even in a sticky folder; nobody else could.
    if (st.st_uid != geteuid()) {
      if (error) *error = "a file of another user";
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (error) *error = describeError(EISDIR);
      return false;
    }
  }
  auto file = AtomicFile::create(path, error, Links::refuse);
  if (!file) return false;
  file->write(data);
  // Only the file's reader, started right after, needs it: nothing to keep across a crash.
  return file->commit(AtomicFile::Replace::Yes, error, AtomicFile::Sync::No);
}

bool copyRegularFile(const std::string& source, const std::string& target, bool replace, std::string* error) {
  int in = openRegularFile(source, Links::refuse, error);
  if (in < 0) return false;
  auto file = AtomicFile::create(target, error);
  if (!file) {
    close(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  int readErrno = 0;
  while (true) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readErrno = errno;
    if (n <= 0 || !file->write({buffer.data(), static_cast<size_t>(n)})) break;
  }
  close(in);
  if (readErrno != 0) {
    // Dropping the writer removes the part written so far.
    if (error) *error = describeError(readErrno);
    return false;
  }
  // A failed write is reported by commit, which then leaves the target alone.
  return file->commit(replace ? AtomicFile::Replace::Yes : AtomicFile::Replace::No, error);
}

std::optional<std::string> readFile(const std::string& path, std::string* error) {
  return readRegularFile(path, kMaxReadBytes, error);
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes, std::string* error,
                                           Links links) {
  std::uint64_t size = 0;
  int fd = openRegularFile(path, links, error, &size);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> data;
  if (size > maxBytes) {
    if (error) *error = "file too large";
  } else {
    data.emplace();
    data->reserve(static_cast<size_t>(size));
    char buffer[65536];
    while (true) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (error) *error = describeError(errno);
        data.reset();
        break;
      }
      if (n == 0) break;
      // A file that grows while it is read stops at the limit.
      if (data->size() + static_cast<size_t>(n) > maxBytes) {
        if (error) *error = "file too large";
        data.reset();
        break;
      }
      data->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return data;
}

std::string fileUrl(const std::string& path, bool folder) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  if (folder && !url.ends_with("/")) url += '/';
  return url;
}

std::vector<std::string> folderEntries(const std::string& folder, std::string* error) {
  std::vector<std::string> names;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail(error, errno);
    return names;
  }
  if (!folderEntriesAt(fd, &names, error)) names.clear();
  close(fd);
  return names;
}

bool folderEntriesAt(int folder, std::vector<std::string>* names, std::string* error) {
  // Read from its start through a copy of the descriptor (a folder that may be listed but not
  // entered cannot be opened again as ".").
  int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir) rewinddir(dir);
  if (!dir) {
    int failure = errno;
    if (listing >= 0) close(listing);
    return fail(error, failure);
  }
  names->clear();
  int failure = 0;
  while (true) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (!entry) {
      failure = errno;
      break;
    }
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names->push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return failure == 0 || fail(error, failure);
}

int createUnnamedFile(const std::string& folder, std::string* error) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: one of our temporary names, unlinked at once (or, should
  // the process end in between, by the next write in the folder).
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = joinPath(folder, temporaryFileName());
    fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlink(temp.c_str());
      return fd;
    }
    if (errno != EEXIST) break;
  }
  if (error) *error = describeError(errno);
  return -1;
}

bool removeTree(const std::string& path, std::string* error) {
  std::string parent = parentPath(path);
  int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (errno == ENOENT) return true;
    if (error) *error = describeError(errno);
    return false;
  }
  bool ok = removeAt(folder, lastPathComponent(path).c_str(), error);
  close(folder);
  return ok;
}

std::string workFilePattern(const std::string& folder, const std::string& suffix) {
  return joinPath(parentPath(folder), "." + lastPathComponent(folder) + "-XXXXXX" + suffix);
}

std::vector<std::string> removeWorkFiles(const std::string& folder) {
  std::string prefix = "." + lastPathComponent(folder) + "-";
  std::vector<std::string> removed;
  std::string parent = parentPath(folder);
  for (const auto& name : folderEntries(parent)) {
    // The pattern's six characters, and a suffix at most.
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 6) continue;
    std::string path = joinPath(parent, name);
    if (removeTree(path)) removed.push_back(path);
  }
  return removed;
}

bool isSingleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string describeError(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC: return "disk full";
    case EDQUOT: return "disk quota exceeded";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file or folder";
    case EEXIST: return "already exists";
    case ENOTDIR: return "a file stands where a folder is expected";
    case EISDIR: return "a folder stands where a file is expected";
    case EROFS: return "read-only file system";
    case ELOOP: return "a link stands where a file or folder is expected";
    case EFBIG: return "file too large";
    case EMFILE: return "too many open files";
    default: return std::strerror(errorNumber);
  }
}

std::string pathExtension(const std::string& path) {
  std::string name = lastPathComponent(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

std::string lastPathComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parentPath(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace mirovale

#include "platform/ItemCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileNames.h"
#include "platform/Files.h"

namespace mirovale {
namespace {

// Deeper folders than this are not copied: a source nested that deep is no document's.
constexpr int kMaxDepth = 128;

struct Copier {
  const ItemCopyErrorHandler& proceedAfterError;
  std::string destination;
  std::string top;  // the temporary name of the whole copy
  bool madeTop = false;
  ItemCopyError failure;

  // Only what this copy made is removed when it fails.
  void made(const std::string& target) {
    if (target == top) madeTop = true;
  }

  // A failure inside the temporary copy is told by the name it was to have.
  bool fail(const std::string& path, const std::string& reason) {
    failure = {path, reason};
    if (path.compare(0, top.size(), top) == 0) failure.path = destination + path.substr(top.size());
    return false;
  }
  bool failErrno(const std::string& path) { return fail(path, describeError(errno)); }

  // Copies the item at `source` to `target`, a name inside a folder this copy made (or the
  // temporary name beside the destination), where nothing stands.
  bool copy(const std::string& source, const std::string& target, int depth) {
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) return failErrno(source);
    if (S_ISREG(st.st_mode)) return copyFile(source, target);
    if (S_ISLNK(st.st_mode)) return copyLink(source, target, st);
    if (S_ISDIR(st.st_mode)) return copyFolder(source, target, st, depth);
    return fail(source, "not a file, folder or link");
  }

  bool copyFile(const std::string& source, const std::string& target) {
    // A FIFO swapped in after the check is refused instead of waited on.
    std::string why;
    int in = openRegularFile(source, Links::refuse, &why);
    if (in < 0) return fail(source, why);
    struct stat st;
    if (fstat(in, &st) != 0) {
      close(in);
      return failErrno(source);
    }
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      close(in);
      return failErrno(target);
    }
    made(target);
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    while (ok) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = failErrno(source);
        break;
      }
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        ssize_t m = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
        if (m < 0 && errno == EINTR) continue;
        if (m < 0) {
          ok = failErrno(target);
          break;
        }
        done += m;
      }
    }
    if (ok && (fchmod(out, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) != 0 || fsync(out) != 0)) {
      ok = failErrno(target);
    }
    if (close(out) != 0 && ok) ok = failErrno(target);
    close(in);
    return ok;
  }

  bool copyLink(const std::string& source, const std::string& target, const struct stat& st) {
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t length = readlink(source.c_str(), text.data(), text.size());
    if (length < 0) return failErrno(source);
    if (static_cast<size_t>(length) >= text.size()) return fail(source, "the link changed while it was read");
    if (symlink(std::string(text.data(), static_cast<size_t>(length)).c_str(), target.c_str()) != 0) {
      return failErrno(target);
    }
    made(target);
    return true;
  }

  bool copyFolder(const std::string& source, const std::string& target, const struct stat& st, int depth) {
    if (depth >= kMaxDepth) return fail(source, "folders nested too deep");
    int fd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failErrno(source);
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      return failErrno(source);
    }
    // Private while it fills; the source's bits once complete.
    if (mkdir(target.c_str(), 0700) != 0) {
      closedir(dir);
      return failErrno(target);
    }
    made(target);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    bool readFailed = errno != 0;
    closedir(dir);
    if (readFailed) return failErrno(source);
    for (const std::string& name : names) {
      std::string item = joinPath(source, name);
      if (copy(item, joinPath(target, name), depth + 1)) continue;
      if (!proceedAfterError || !proceedAfterError(failure)) return false;
    }
    if (chmod(target.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) != 0) {
      return failErrno(target);
    }
    return true;
  }
};

}  // namespace

bool copyItem(const std::string& source, const std::string& destination, std::string* error,
              const ItemCopyErrorHandler& proceedAfterError) {
  Copier copier{proceedAfterError, destination, {}, false, {}};
  auto report = [&](const ItemCopyError& failure) {
    if (error) *error = failure.path + ": " + failure.reason;
    return false;
  };
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0) return report({destination, describeError(EEXIST)});
  bool copied = false;
  for (int attempt = 0; attempt < 100 && !copied; ++attempt) {
    copier.top = temporaryNameBeside(destination, 8);
    copier.madeTop = false;
    copied = copier.copy(source, copier.top, 0);
    if (!copied && copier.madeTop) removeTree(copier.top);
    // Only a temporary name taken by something else is worth another try.
    if (!copied && (copier.madeTop || copier.failure.path != destination ||
                    copier.failure.reason != describeError(EEXIST))) {
      break;
    }
  }
  if (!copied) return report(copier.failure);
  // Never replaces what stands at the destination, whatever appeared there since the check.
  int renamed = renameat2(AT_FDCWD, copier.top.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && errno == EINVAL && isRegularFile(copier.top)) {
    // A file system without that rename: a hard link never replaces anything either.
    renamed = link(copier.top.c_str(), destination.c_str());
    if (renamed == 0) unlink(copier.top.c_str());
  }
  if (renamed != 0) {
    int failure = errno;
    removeTree(copier.top);
    return report({destination, describeError(failure)});
  }
  return true;
}

}  // namespace mirovale

#include "helper/library/UnreadableLibraryFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "helper/library/ImageLibrary.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace mirovale::imagelibrary {

namespace {

// Names tried for a file set aside before giving up.
constexpr int kMaxAsideNames = 100;

}  // namespace

std::optional<std::string> whyUnreadable(const std::string& path) {
  if (!pathExists(path)) return std::nullopt;
  std::string error;
  std::uint64_t size = 0;
  int fd = openRegularFile(path, Links::userOnly, &error, &size);
  if (fd < 0) return error;
  std::optional<std::string> why;
  if (size > kMaxDocumentBytes) {
    why = "file too large";
  } else {
    // Checked as it is read, in pieces: nothing is built.
    XmlCheck check;
    std::vector<char> buffer(std::size_t{64} << 10);
    std::uint64_t total = 0;
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = describeError(errno);
      if (n <= 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > kMaxDocumentBytes) {
        why = "file too large";
        break;
      }
      check.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    std::string parseError;
    if (!why && !check.finish(&parseError)) why = "not XML (" + parseError + ")";
  }
  close(fd);
  return why;
}

bool setAsideUnreadable(const std::string& path, const std::string& why) {
  LOG_E("Unable to read %s: %s", path.c_str(), why.c_str());
  int failure = 0;
  for (int attempt = 1; attempt <= kMaxAsideNames; ++attempt) {
    std::string aside = path + ".unreadable" + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    // A file set aside before is never replaced.
    int renamed = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) {
      // A file system without that rename: the name is looked at first.
      errno = EEXIST;
      renamed = pathExists(aside) ? -1 : rename(path.c_str(), aside.c_str());
    }
    if (renamed == 0) {
      LOG_W("Kept %s aside as %s", path.c_str(), aside.c_str());
      return true;
    }
    failure = errno;
    if (failure != EEXIST) break;
  }
  LOG_W("Unable to set %s aside: %s", path.c_str(), describeError(failure).c_str());
  return false;
}

}  // namespace mirovale::imagelibrary

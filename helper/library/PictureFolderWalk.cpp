#include "helper/library/PictureFolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "helper/library/ImageLibrary.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

struct Entry {
  std::string name;
  unsigned char type;  // d_type: DT_DIR and DT_REG are sure, links and unknown kinds need a look
};

class Walk {
 public:
  explicit Walk(PictureFolderVisitor& visitor) : visitor_(visitor) {}

  // The folder open for reading as `fd` (taken over), at that path, with that many levels left.
  void folder(int fd, const std::string& name, const std::string& path, int levelsLeft) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !visited_.insert({st.st_dev, st.st_ino}).second) {
      LOG_D("Already mirrored, not followed: %s", path.c_str());
      close(fd);
      return;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
      LOG_W("Unable to read folder %s (%s)", path.c_str(), describeError(errno).c_str());
      close(fd);
      return;
    }
    std::vector<Entry> entries;
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        entries.push_back({entry->d_name, entry->d_type});
      }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    visitor_.enterFolder(name, path);
    for (const Entry& entry : entries) {
      if (!isPictureName(entry.name)) continue;
      std::string picture = path + "/" + entry.name;
      if (imagelibrary::canListPath(picture)) visitor_.picture(entry.name, picture);
    }
    for (const Entry& entry : entries) {
      if (!isFolder(dirfd(dir), entry)) continue;
      std::string sub = path + "/" + entry.name;
      if (!imagelibrary::canListPath(sub)) continue;
      if (levelsLeft <= 1) {
        LOG_W("Folder too deep to be listed, left out: %s", sub.c_str());
        continue;
      }
      // Links to folders are followed; the visited check above ends a loop.
      int subFd = openat(dirfd(dir), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (subFd < 0) {
        LOG_W("Unable to read folder %s (%s)", sub.c_str(), describeError(errno).c_str());
        continue;
      }
      folder(subFd, entry.name, sub, levelsLeft - 1);
    }
    visitor_.leaveFolder();
    closedir(dir);
  }

 private:
  static bool isFolder(int dirFd, const Entry& entry) {
    if (entry.type == DT_DIR) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    struct stat st;
    return fstatat(dirFd, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  PictureFolderVisitor& visitor_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

bool isPictureName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* extension = name.c_str() + dot + 1;
  for (const char* picture : {"jpg", "gif", "png", "bmp", "swf"}) {
    if (strcasecmp(extension, picture) == 0) return true;
  }
  return false;
}

bool walkPictureFolder(const std::string& folder, int levels, PictureFolderVisitor& visitor) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A path that is there but cannot be opened is reported as what it is.
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      LOG_W("%s does not exist", folder.c_str());
      return false;
    }
    LOG_W("Unable to read folder %s (%s)", folder.c_str(), describeError(errno).c_str());
    return true;
  }
  if (levels < 1) {
    LOG_W("Folder too deep to be listed, left out: %s", folder.c_str());
    close(fd);
    return true;
  }
  Walk(visitor).folder(fd, lastPathComponent(folder), folder, levels);
  return true;
}

}  // namespace mirovale

#include "helper/capture/RecordingFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

constexpr char kFolderPrefix[] = "BramtelVC-";
constexpr char kFilePrefix[] = "BramtelVC_";

std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

RecordingFolder::~RecordingFolder() { close(lock_); }

std::unique_ptr<RecordingFolder> RecordingFolder::create() {
  std::string base = temporaryFolder();
  // Between making the folder and locking it, another program's start may take the fresh, empty
  // folder for an abandoned one and remove it: the folder is then made again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string pattern = joinPath(base, std::string(kFolderPrefix) + "XXXXXX");
    if (!mkdtemp(pattern.data())) break;
    int lock = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Waits only while a starting program looks into the fresh folder.
    while (lock >= 0 && flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat locked, named;
    if (lock >= 0 && fstat(lock, &locked) == 0 && stat(pattern.c_str(), &named) == 0 &&
        locked.st_ino == named.st_ino && locked.st_dev == named.st_dev) {
      return std::unique_ptr<RecordingFolder>(new RecordingFolder(pattern, lock));
    }
    if (lock >= 0) close(lock);
  }
  LOG_E("Unable to make a folder for the recording in %s: %s", base.c_str(), describeError(errno).c_str());
  return nullptr;
}

std::vector<std::unique_ptr<RecordingFolder>> RecordingFolder::abandoned() {
  std::vector<std::unique_ptr<RecordingFolder>> found;
  std::string base = temporaryFolder();
  for (const std::string& name : folderEntries(base)) {
    if (!startsWith(name, kFolderPrefix)) continue;
    std::string path = joinPath(base, name);
    int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) continue;
    struct stat st;
    // Only the user's own folders; a lock held means a running program records there.
    if (fstat(lock, &st) != 0 || st.st_uid != geteuid() || flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      continue;
    }
    found.push_back(std::unique_ptr<RecordingFolder>(new RecordingFolder(path, lock)));
  }
  return found;
}

std::vector<std::string> RecordingFolder::recordings() const {
  std::vector<std::string> paths;
  for (const std::string& name : folderEntries(path_)) {
    std::string path = joinPath(path_, name);
    if (startsWith(name, kFilePrefix) && isRegularFile(path)) paths.push_back(path);
  }
  return paths;
}

}  // namespace mirovale

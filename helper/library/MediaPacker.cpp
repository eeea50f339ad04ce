#include "helper/library/MediaPacker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

// A folder of the media as the walk met it: its name in the folder above (none for the media
// folder itself).
struct MediaPacker::Folder {
  std::shared_ptr<const Folder> parent;
  std::string name;
};

// Reaches the folders of the media again while libzip writes the archive and reads their files,
// one after the other in the order they were added (a folder's together): from the media folder
// one name at a time, links never followed. The folder last reached stays open for the files
// after it.
class MediaPacker::Reach {
 public:
  explicit Reach(int mediaFolder) : mediaFolder_(mediaFolder) {}
  ~Reach() {
    if (fd_ >= 0) close(fd_);
  }
  Reach(const Reach&) = delete;
  Reach& operator=(const Reach&) = delete;

  // The folder open; -1 with errno when it cannot be reached.
  int open(const std::shared_ptr<const Folder>& folder) {
    if (fd_ >= 0 && folder == folder_) return fd_;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    folder_.reset();
    std::vector<const Folder*> levels;
    for (const Folder* level = folder.get(); level->parent; level = level->parent.get()) levels.push_back(level);
    int fd = fcntl(mediaFolder_, F_DUPFD_CLOEXEC, 0);
    for (auto level = levels.rbegin(); level != levels.rend() && fd >= 0; ++level) {
      int next = openat(fd, (*level)->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int failure = errno;
      close(fd);
      errno = failure;
      fd = next;
    }
    if (fd >= 0) {
      fd_ = fd;
      folder_ = folder;
    }
    return fd;
  }

 private:
  int mediaFolder_;
  std::shared_ptr<const Folder> folder_;
  int fd_ = -1;
};

namespace {

using Failure = LessonArchive::PackFailure;

// Media that is compressed already is stored as it is: deflating it again costs time and saves
// next to nothing.
bool storedAsIs(const std::string& name) {
  static const char* const kCompressed[] = {"png", "jpg", "jpeg", "gif", "mp3", "m4a", "aac", "ogg", "flv", "bxv",
                                            "mp4", "m4v", "mov", "webm", "swf", "zip", "mrz", "gz",  "7z"};
  std::string extension = pathExtension(name);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(std::begin(kCompressed), std::end(kCompressed),
                     [&](const char* type) { return extension == type; });
}

std::string quotedEntry(const std::string& entry) { return "\"" + entry + "\""; }

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// A media file as libzip reads it while it writes the archive: opened then, in its folder.
struct MediaFile {
  MediaPacker::Reach& reach;
  std::shared_ptr<const MediaPacker::Folder> folder;
  std::string name;
  std::string entry;  // the path below the media folder, for a reason
  std::uint64_t size;  // as the walk found it
  time_t mtime;
  std::string& readFailure;  // the packer's: the first file that could not be read
  int fd = -1;
  zip_error_t error{};

  zip_int64_t fail(int zipError, int systemError, const std::string& why) {
    zip_error_set(&error, zipError, systemError);
    if (readFailure.empty()) readFailure = quotedEntry(entry) + " cannot be read: " + why;
    return -1;
  }
};

zip_int64_t readMediaFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* file = static_cast<MediaFile*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: {
      int folder = file->reach.open(file->folder);
      if (folder < 0) {
        int failure = errno;
        return file->fail(ZIP_ER_OPEN, failure, "its folder cannot be reached: " + describeError(failure));
      }
      std::string why;
      file->fd = openRegularFileAt(folder, file->name, &why);
      return file->fd >= 0 ? 0 : file->fail(ZIP_ER_OPEN, 0, why);
    }
    case ZIP_SOURCE_READ: {
      ssize_t n;
      do {
        n = read(file->fd, data, static_cast<size_t>(std::min<zip_uint64_t>(length, 1 << 30)));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        int failure = errno;
        return file->fail(ZIP_ER_READ, failure, describeError(failure));
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      close(file->fd);
      file->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = file->size;
      st->mtime = file->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_FREE:
      if (file->fd >= 0) close(file->fd);
      zip_error_fini(&file->error);
      delete file;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

MediaPacker::MediaPacker(zip_t* archive, int mediaFolder, const LessonArchiveLimits& limits)
    : archive_(archive), mediaFolder_(mediaFolder), limits_(limits), reach_(std::make_unique<Reach>(mediaFolder)) {}

MediaPacker::~MediaPacker() = default;

bool MediaPacker::add() { return addFolder(mediaFolder_, std::make_shared<const Folder>(), "", 0); }

bool MediaPacker::readFailed() {
  if (readFailure_.empty()) return false;
  fail(Failure::unreadable, readFailure_);
  return true;
}

// Adds the files and folders of the open folder `fd` as entries named `prefix` + their names;
// `depth` is the number of components `prefix` holds.
bool MediaPacker::addFolder(int fd, const std::shared_ptr<const Folder>& here, const std::string& prefix,
                            std::uint64_t depth) {
  std::vector<std::string> names;
  std::string error;
  if (!folderEntriesAt(fd, &names, &error)) {
    std::string folder = prefix.empty() ? "the media folder" : "the folder " + quotedEntry(prefix.substr(0, prefix.size() - 1));
    return fail(Failure::unreadable, folder + " cannot be read: " + error);
  }
  for (const auto& name : names) {
    // What our own writes have not yet put in place is no media, and never whole.
    if (isTemporaryFileName(name)) continue;
    std::string entry = prefix + name;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return fail(Failure::unreadable, quotedEntry(entry) + " cannot be reached: " + describeError(errno));
    }
    if (S_ISREG(st.st_mode)) {
      if (!addFile(fd, here, name, entry, st, depth + 1)) return false;
      continue;
    }
    // Links, sockets, pipes and devices are no lesson media: the save goes on without them, and
    // says so.
    if (!S_ISDIR(st.st_mode)) {
      LOG_W("Left out of the lesson: %s is %s, not a file or folder", quotedEntry(entry).c_str(), kindOf(st.st_mode));
      continue;
    }
    int folder = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == ENOENT) continue;
    if (folder < 0) return fail(Failure::unreadable, "the folder " + quotedEntry(entry) + " cannot be read: " + describeError(errno));
    bool added = count(entry, st, depth + 1);
    if (added && zip_dir_add(archive_, entry.c_str(), ZIP_FL_ENC_GUESS) < 0) {
      added = fail(Failure::failed, zip_strerror(archive_));
    }
    if (added) added = addFolder(folder, std::make_shared<const Folder>(Folder{here, name}), entry + "/", depth + 1);
    close(folder);
    if (!added) return false;
  }
  return true;
}

bool MediaPacker::addFile(int fd, const std::shared_ptr<const Folder>& here, const std::string& name,
                          const std::string& entry, const struct stat& st, std::uint64_t depth) {
  // Read only once the archive is written: whether it can be read at all is known now.
  int file = openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0 && errno == ENOENT) return true;  // gone meanwhile
  if (file < 0) return fail(Failure::unreadable, quotedEntry(entry) + " cannot be read: " + describeError(errno));
  close(file);
  if (!count(entry, st, depth)) return false;
  auto* media = new MediaFile{*reach_, here, name, entry, static_cast<std::uint64_t>(st.st_size), st.st_mtime, readFailure_};
  zip_source_t* source = zip_source_function(archive_, readMediaFile, media);
  if (!source) {
    delete media;
    return fail(Failure::failed, zip_strerror(archive_));
  }
  zip_int64_t index = zip_file_add(archive_, entry.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return fail(Failure::failed, entry + ": " + zip_strerror(archive_));
  }
  // As the zip program keeps it: the file's type and permissions, for Unix.
  zip_file_set_external_attributes(archive_, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(st.st_mode & 0177777) << 16);
  // Level 6 is what the zip program uses by default.
  if (storedAsIs(name)) zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  else zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  return true;
}

// Counts the entry against the limits an unpack applies.
bool MediaPacker::count(const std::string& entry, const struct stat& st, std::uint64_t depth) {
  if (depth > limits_.maxDepth) {
    return fail(Failure::pastLimits, "\"" + entry + "\" lies deeper than the " + std::to_string(limits_.maxDepth) +
                                         " levels allowed");
  }
  if (++entries_ > limits_.maxEntries) {
    return fail(Failure::pastLimits, "more than the " + std::to_string(limits_.maxEntries) + " files and folders allowed");
  }
  auto size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size > limits_.maxUnpackedBytes - bytes_) {
    return fail(Failure::pastLimits, "more than the " + std::to_string(limits_.maxUnpackedBytes) + " bytes allowed");
  }
  bytes_ += size;
  return true;
}

bool MediaPacker::fail(Failure failure, const std::string& reason) {
  failure_ = failure;
  reason_ = reason;
  return false;
}

}  // namespace mirovale

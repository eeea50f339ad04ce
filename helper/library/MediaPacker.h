#pragma once
// A lesson's media added to a zip archive being made: the regular files and folders below the
// media folder (links and special files are left out, never followed, and so are the temporary
// files of our own writes, such as a pasted picture not yet in place), counted against the
// limits an unpack applies. Every folder and file is reached from its folder one name at a time,
// so a path of any length is packed; a file's bytes are read when libzip writes the archive.
// A folder or file that cannot be opened, read or reached fails the pack, by its name: media
// left out would be lost with the lesson.

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>

#include "helper/library/LessonArchive.h"

namespace mirovale {

class MediaPacker {
 public:
  // `mediaFolder` is an open descriptor of the media folder; it, the archive and this packer
  // stay until the archive is written or given up.
  MediaPacker(zip_t* archive, int mediaFolder, const LessonArchiveLimits& limits);
  ~MediaPacker();
  MediaPacker(const MediaPacker&) = delete;
  MediaPacker& operator=(const MediaPacker&) = delete;

  // Adds every file and folder; false at the first that cannot be added (failure() and reason()
  // say why).
  bool add();
  // After the archive's write failed: true when a media file could not be read then, which
  // failure() and reason() now tell.
  bool readFailed();

  LessonArchive::PackFailure failure() const { return failure_; }
  const std::string& reason() const { return reason_; }

  // The folders of the media reached again while the archive is written.
  class Reach;
  struct Folder;

 private:
  bool addFolder(int fd, const std::shared_ptr<const Folder>& here, const std::string& prefix, std::uint64_t depth);
  bool addFile(int fd, const std::shared_ptr<const Folder>& here, const std::string& name, const std::string& entry,
               const struct stat& st, std::uint64_t depth);
  bool count(const std::string& entry, const struct stat& st, std::uint64_t depth);
  bool fail(LessonArchive::PackFailure failure, const std::string& reason);

  zip_t* archive_;
  int mediaFolder_;
  const LessonArchiveLimits& limits_;
  std::unique_ptr<Reach> reach_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  LessonArchive::PackFailure failure_ = LessonArchive::PackFailure::none;
  std::string reason_;
  // The first media file that could not be read while the archive was written.
  std::string readFailure_;
};

}  // namespace mirovale

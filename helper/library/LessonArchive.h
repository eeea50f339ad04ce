#pragma once
// The media archive of a lesson: a standard zip archive of the temporary media folder's files
// and folders, so lessons written by earlier versions load. Packing and unpacking run in
// process; unpacking trusts nothing that the archive says.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirovale {

struct LessonArchiveLimits {
  // Raising these lets a hostile lesson fill more of the disk; lowering them refuses lessons
  // with more media. A lesson rarely holds more than a few hundred files and folders, a few
  // levels deep. Entries count the folders their paths make as well as themselves.
  std::uint64_t maxEntries = 4096;
  std::uint64_t maxUnpackedBytes = std::uint64_t{4} << 30;
  std::uint64_t maxDepth = 64;
  // The archive itself, as the lesson file holds it: the unpacked bound and room for headers.
  std::uint64_t maxArchiveBytes = std::uint64_t{5} << 30;
};

class LessonArchive {
 public:
  ~LessonArchive();
  LessonArchive(const LessonArchive&) = delete;
  LessonArchive& operator=(const LessonArchive&) = delete;

  // Packs the regular files and folders below `folder` (links and special files are left out,
  // never followed) into an unnamed file of `scratchFolder`, which must lie outside `folder`.
  // Nothing when there is nothing to pack (*error empty) or on failure (*error says why).
  static std::unique_ptr<LessonArchive> pack(const std::string& folder, const std::string& scratchFolder,
                                             std::string* error);

  // Unpacks the archive that `archiveFd` holds (read from its start) into a new folder beside
  // `mediaFolder` and, once every entry was read without error, puts it in place of
  // `mediaFolder`. Refuses, before writing anything, absolute paths, ".." components, links,
  // devices and other special entries, paths deeper than the limit, and more files and folders
  // (those that paths make counted too) or bytes than the limits allow; on any
  // failure `mediaFolder` stays as it was, nothing is left behind and *reason says why.
  static bool unpack(int archiveFd, const std::string& mediaFolder, const LessonArchiveLimits& limits,
                     std::string* reason);

  std::uint64_t size() const { return size_; }
  // Hands the archive's bytes to `sink` in pieces of `pieceSize` bytes (the last may be
  // shorter); stops when the sink answers false. False on a read error (*error says why).
  bool read(size_t pieceSize, const std::function<bool(std::string_view)>& sink, std::string* error) const;

 private:
  LessonArchive(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

}  // namespace mirovale

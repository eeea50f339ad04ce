#pragma once
// The media archive of a lesson: a standard zip archive of the temporary media folder's files
// and folders, so lessons written by earlier versions load. Packing and unpacking run in
// process; unpacking trusts nothing that the archive says.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirovale {

// What a lesson's media may hold: packing refuses media past these before a lesson file is
// written, unpacking refuses an archive past them, so every lesson saved loads with its media.
struct LessonArchiveLimits {
  // Raising these lets a hostile lesson fill more of the disk; lowering them refuses lessons
  // with more media. A long-used lesson holds thousands of pictures.
  // The files and folders of the media together. Packing makes an entry of each; unpacking
  // refuses an archive whose end record counts more entries, or whose entries' paths make more
  // files and folders (each folder a path passes through counted once, whether an entry names
  // it or not). 65,535 is the largest count the end record of a zip archive holds: libzip
  // writes an archive of up to that many entries without the 64-bit end record, and unzip,
  // Python's zipfile and libzip read it.
  std::uint64_t maxEntries = 65535;
  std::uint64_t maxUnpackedBytes = std::uint64_t{4} << 30;
  std::uint64_t maxDepth = 64;
  // The archive itself, as the lesson file holds it: the unpacked bound and room for headers.
  std::uint64_t maxArchiveBytes = std::uint64_t{5} << 30;
};

// The bytes of an archive read at any offset, for an archive kept in another form (the Base64
// line of a lesson file) that is unpacked without a decoded copy.
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  virtual std::uint64_t size() const = 0;
  // `length` bytes from `offset` (within the size) into `out`; false, with *error, when they
  // cannot be had.
  virtual bool read(std::uint64_t offset, std::size_t length, std::uint8_t* out, std::string* error) = 0;
  // Asked once unpacking has read what it needs, before the result replaces the media folder:
  // whether the whole form is sound, the parts never read included.
  virtual bool confirm(std::string* reason) = 0;
};

class LessonArchive {
 public:
  ~LessonArchive();
  LessonArchive(const LessonArchive&) = delete;
  LessonArchive& operator=(const LessonArchive&) = delete;

  // What kept a pack from answering an archive.
  enum class PackFailure {
    none,        // nothing to pack
    pastLimits,  // media past the limits, which an unpack would refuse
    unreadable,  // a folder or file of the media that cannot be opened, read or reached
    failed,      // the archive could not be made (a full disk)
    readBack,    // the archive made does not read back
  };

  // Packs the regular files and folders below `folder` (MediaPacker: links, special files and
  // our own temporary files are left out, never followed) into an unnamed file of
  // `scratchFolder`, which must lie outside `folder`. Nothing when there is nothing to pack
  // (*error empty) or on failure (*error says why, *failure what kind of failure it is).
  static std::unique_ptr<LessonArchive> pack(const std::string& folder, const std::string& scratchFolder,
                                             const LessonArchiveLimits& limits, std::string* error,
                                             PackFailure* failure = nullptr);

  // The reason an archive past `maxArchiveBytes` is refused with.
  static std::string archiveTooLarge(const LessonArchiveLimits& limits);

  // Unpacks the archive that `archiveFd` holds (read from its start) into a new folder beside
  // `mediaFolder` and, once every entry was read without error, puts it in place of
  // `mediaFolder`. Refuses an archive whose end record counts more entries than the limit
  // before its directory is read; then, before writing anything, absolute paths, ".."
  // components, links, devices and other special entries, paths deeper than the limit, and more
  // files and folders (those that paths make counted too) or bytes than the limits allow. On any
  // failure `mediaFolder` stays as it was, nothing is left behind and *reason says why.
  static bool unpack(int archiveFd, const std::string& mediaFolder, const LessonArchiveLimits& limits,
                     std::string* reason);
  // The same for an archive read through `bytes`, which also must confirm its form.
  static bool unpack(ArchiveBytes& bytes, const std::string& mediaFolder, const LessonArchiveLimits& limits,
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

#pragma once
// Reads a lesson file: UTF-8 text split at every CR LF, whose first piece is the cipher text of
// the lesson XML and whose second piece, when not empty, is the media archive in Base64; further
// pieces are ignored. The archive is decoded while it is read, so a lesson of any size is read
// in little memory.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirovale {

class ArchiveBytes;

class LessonFileReader {
 public:
  enum class Archive { Absent, Read, Failed };

  // Reads from the descriptor, which stays the caller's; `chunkSize` bytes at a time.
  explicit LessonFileReader(int fd, size_t chunkSize = 1 << 20) : fd_(fd), chunkSize_(chunkSize) {}

  // The lesson's cipher text is at most this long: a lesson many times larger than any written so
  // far, and still a size whose deciphering the memory takes.
  static constexpr std::size_t kMaxCipherTextBytes = std::size_t{256} << 20;

  // The first piece; nothing on a read error or when it is longer than `maxBytes` (*error says
  // why), which is found without reading the piece whole.
  std::optional<std::string> readCipherText(std::string* error, std::size_t maxBytes = kMaxCipherTextBytes);
  // Whether the file held no bytes at all (known once the first piece is read).
  bool empty() const { return totalRead_ == 0; }
  // After readCipherText: the archive read straight from the file's Base64 at any offset, when
  // the rest of the file looks like one clean archive line (a whole number of groups, "="
  // only at its end, nothing after it but CR LF). Its confirm finds any other character, so a
  // file that is not such a line after all is read with readArchive instead. Nothing when the
  // rest of the file is not of that form; the reader's position stays where it is.
  std::unique_ptr<ArchiveBytes> archiveText();
  // After readCipherText: decodes the second piece and hands its bytes to `sink` in pieces of
  // about `chunkSize`. Absent when there is no second piece or it is empty; Failed on a read
  // error (*error says why) or when the sink answers false.
  Archive readArchive(const std::function<bool(std::string_view)>& sink, std::string* error);

 private:
  // Reads the next chunk behind what is left; false at the end of the file or on an error.
  bool fill(std::string* error);
  std::string_view available() const { return std::string_view(buffer_).substr(position_); }

  int fd_;
  size_t chunkSize_;
  std::string buffer_;
  size_t position_ = 0;
  size_t totalRead_ = 0;
  bool failed_ = false;
  bool secondPiece_ = false;  // a CR LF followed the first piece
};

}  // namespace mirovale

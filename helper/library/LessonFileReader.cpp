#include "helper/library/LessonFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "helper/library/LessonArchive.h"
#include "platform/Base64.h"
#include "platform/Files.h"

namespace mirovale {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// How much of the available text belongs to the current piece: up to a CR LF, else all of it
// but a last CR, which may begin a CR LF in the next chunk.
size_t pieceLength(std::string_view available, bool* complete) {
  size_t end = available.find(kLineEnd);
  *complete = end != std::string_view::npos;
  if (*complete) return end;
  return !available.empty() && available.back() == '\r' ? available.size() - 1 : available.size();
}

// An archive line of a lesson file, read at any byte offset: a byte range is decoded from the
// groups of four characters that hold it, read with pread, so the file's own read position
// stays. Every group read is checked; confirm checks the groups never read.
class Base64ArchiveText : public ArchiveBytes {
 public:
  Base64ArchiveText(int fd, off_t start, std::uint64_t characters, std::uint64_t bytes)
      : fd_(fd), start_(start), characters_(characters), bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_; }

  bool read(std::uint64_t offset, std::size_t length, std::uint8_t* out, std::string* error) override {
    if (offset > bytes_ || length > bytes_ - offset) return fail("a read past the archive's end", error);
    std::uint64_t firstGroup = offset / 3;
    std::uint64_t endGroup = (offset + length + 2) / 3;
    std::size_t skip = static_cast<std::size_t>(offset - firstGroup * 3);
    while (length > 0) {
      // At most a few megabytes of text at a time.
      std::uint64_t groups = firstGroup < endGroup ? std::min(endGroup - firstGroup, kGroupsPerRead) : 0;
      if (!decode(firstGroup, groups, error)) return false;
      if (groups == 0 || decoded_.size() <= skip) return fail("the archive line ends early", error);
      std::size_t take = std::min(length, decoded_.size() - skip);
      std::copy_n(decoded_.begin() + static_cast<long>(skip), take, out);
      out += take;
      length -= take;
      skip = 0;
      firstGroup += groups;
    }
    return true;
  }

  bool confirm(std::string* reason) override {
    if (unsound_) return fail("the archive line holds other characters", reason);
    // The gaps are taken first: checking one records it in checked_, which the walk must not
    // change under its own feet.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t at = 0;
    for (auto [first, end] : checked_) {
      if (first > at) gaps.emplace_back(at, first);
      at = std::max(at, end);
    }
    if (std::uint64_t total = characters_ / 4; at < total) gaps.emplace_back(at, total);
    std::string error;
    for (auto [first, end] : gaps) {
      if (!checkGroups(first, end, &error)) return fail(error, reason);
    }
    return true;
  }

 private:
  static constexpr std::uint64_t kGroupsPerRead = 1 << 20;

  bool fail(const std::string& why, std::string* error) {
    if (error) *error = why;
    return false;
  }

  // Decodes `count` groups from `first` into decoded_; the last group of the line may hold "=".
  bool decode(std::uint64_t first, std::uint64_t count, std::string* error) {
    text_.resize(static_cast<std::size_t>(count * 4));
    std::size_t got = 0;
    while (got < text_.size()) {
      ssize_t n = pread(fd_, text_.data() + got, text_.size() - got, start_ + static_cast<off_t>(first * 4 + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(n < 0 ? describeError(errno) : "the lesson file ends early", error);
      got += static_cast<std::size_t>(n);
    }
    bool last = first + count == characters_ / 4;
    std::size_t whole = last ? text_.size() - 4 : text_.size();
    decoded_.resize(whole / 4 * 3);
    bool sound = base64::decodeGroups(std::string_view(text_).substr(0, whole), decoded_.data());
    if (sound && last) {
      // The completion stands for zero bits; everything before it must be of the alphabet.
      std::string group = text_.substr(whole);
      std::size_t completion = group[3] == '=' ? (group[2] == '=' ? 2 : 1) : 0;
      group.replace(4 - completion, completion, completion, 'A');
      std::uint8_t end[3];
      sound = base64::decodeGroups(group, end);
      decoded_.insert(decoded_.end(), end, end + 3 - completion);
    }
    if (!sound) {
      unsound_ = true;
      return fail("the archive line holds other characters", error);
    }
    note(first, first + count);
    return true;
  }

  // Reads and checks groups never decoded.
  bool checkGroups(std::uint64_t first, std::uint64_t end, std::string* error) {
    while (first < end) {
      std::uint64_t count = std::min<std::uint64_t>(end - first, kGroupsPerRead);
      if (!decode(first, count, error)) return false;
      first += count;
    }
    return true;
  }

  // Merges a range of groups read into the record of what has been checked.
  void note(std::uint64_t first, std::uint64_t end) {
    auto it = checked_.upper_bound(first);
    if (it != checked_.begin() && std::prev(it)->second >= first) {
      --it;
      first = it->first;
      end = std::max(end, it->second);
      it = checked_.erase(it);
    }
    while (it != checked_.end() && it->first <= end) {
      end = std::max(end, it->second);
      it = checked_.erase(it);
    }
    checked_[first] = end;
  }

  int fd_;
  off_t start_;
  std::uint64_t characters_;
  std::uint64_t bytes_;
  std::string text_;
  std::vector<std::uint8_t> decoded_;
  std::map<std::uint64_t, std::uint64_t> checked_;  // groups read: first -> end
  bool unsound_ = false;
};

}  // namespace

std::unique_ptr<ArchiveBytes> LessonFileReader::archiveText() {
  if (!secondPiece_ || failed_) return nullptr;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Where the archive line starts: what was read so far, less what is still in the buffer.
  auto start = static_cast<off_t>(totalRead_ - available().size());
  if (st.st_size <= start) return nullptr;
  auto characters = static_cast<std::uint64_t>(st.st_size - start);
  char tail[4];
  auto readTail = [&](std::uint64_t from, std::size_t n) {
    return pread(fd_, tail, n, start + static_cast<off_t>(from)) == static_cast<ssize_t>(n);
  };
  if (characters >= 2 && readTail(characters - 2, 2) && tail[0] == '\r' && tail[1] == '\n') characters -= 2;
  if (characters == 0 || characters % 4 != 0 || !readTail(characters - 4, 4)) return nullptr;
  // "=" completes only the last group: "xx==" carries one byte, "xxx=" two.
  int completion = tail[3] == '=' ? (tail[2] == '=' ? 2 : 1) : 0;
  if (tail[0] == '=' || tail[1] == '=' || (tail[2] == '=' && tail[3] != '=')) return nullptr;
  std::uint64_t bytes = characters / 4 * 3 - static_cast<std::uint64_t>(completion);
  return std::make_unique<Base64ArchiveText>(fd_, start, characters, bytes);
}

bool LessonFileReader::fill(std::string* error) {
  buffer_.erase(0, position_);
  position_ = 0;
  size_t kept = buffer_.size();
  buffer_.resize(kept + chunkSize_);
  while (true) {
    ssize_t n = ::read(fd_, buffer_.data() + kept, chunkSize_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      if (error) *error = describeError(errno);
      n = 0;
    }
    buffer_.resize(kept + static_cast<size_t>(n));
    totalRead_ += static_cast<size_t>(n);
    return n > 0;
  }
}

std::optional<std::string> LessonFileReader::readCipherText(std::string* error, std::size_t maxBytes) {
  std::string piece;
  while (true) {
    bool complete = false;
    size_t length = pieceLength(available(), &complete);
    if (length > maxBytes - piece.size()) {
      failed_ = true;
      if (error) *error = "the lesson text is longer than " + std::to_string(maxBytes) + " bytes";
      return std::nullopt;
    }
    piece.append(available().substr(0, length));
    position_ += length;
    if (complete) {
      position_ += kLineEnd.size();
      secondPiece_ = true;
      return piece;
    }
    if (!fill(error)) {
      if (failed_) return std::nullopt;
      piece.append(available());  // a lone CR at the very end
      position_ = buffer_.size();
      return piece;
    }
  }
}

LessonFileReader::Archive LessonFileReader::readArchive(const std::function<bool(std::string_view)>& sink,
                                                        std::string* error) {
  if (!secondPiece_) return Archive::Absent;
  base64::Decoder decoder;
  std::string bytes;
  size_t pieceSize = 0;
  bool complete = false;
  while (!complete) {
    size_t length = pieceLength(available(), &complete);
    decoder.feed(available().substr(0, length), bytes);
    pieceSize += length;
    position_ += length;
    if (bytes.size() >= chunkSize_) {
      if (!sink(bytes)) return Archive::Failed;
      bytes.clear();
    }
    if (!complete && !fill(error)) {
      if (failed_) return Archive::Failed;
      decoder.feed(available(), bytes);
      pieceSize += available().size();
      position_ = buffer_.size();
      break;
    }
  }
  decoder.finish(bytes);
  if (!bytes.empty() && !sink(bytes)) return Archive::Failed;
  return pieceSize > 0 ? Archive::Read : Archive::Absent;
}

}  // namespace mirovale

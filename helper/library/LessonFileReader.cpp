#include "helper/library/LessonFileReader.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace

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

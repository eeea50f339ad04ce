#include "helper/library/ZipEndRecord.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <vector>

namespace mirovale {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kLocatorBytes = 20;
constexpr std::size_t kEnd64Bytes = 56;
// The end record is followed by a comment of at most this many bytes.
constexpr std::size_t kMaxCommentBytes = 0xFFFF;

std::uint64_t little(const std::uint8_t* bytes, int count) { return storedNumber(bytes, count, false); }

}  // namespace

std::optional<std::uint64_t> zipEntryCount(std::uint64_t size, const ArchiveRead& read) {
  if (size < kEndBytes) return std::nullopt;
  std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndBytes + kMaxCommentBytes));
  std::vector<std::uint8_t> bytes(tail);
  std::uint64_t tailStart = size - tail;
  if (!read(tailStart, tail, bytes.data())) return std::nullopt;
  // The last end record whose comment reaches exactly to the end of the archive.
  for (std::size_t at = tail - kEndBytes + 1; at-- > 0;) {
    const std::uint8_t* end = bytes.data() + at;
    if (little(end, 4) != kEndSignature || at + kEndBytes + little(end + 20, 2) != tail) continue;
    std::uint64_t count = little(end + 10, 2);
    if (count != 0xFFFF) return count;
    // The 64-bit end record, which its locator just before the end record points to.
    std::uint64_t endOffset = tailStart + at;
    std::uint8_t locator[kLocatorBytes];
    if (endOffset < kLocatorBytes || !read(endOffset - kLocatorBytes, kLocatorBytes, locator) ||
        little(locator, 4) != kLocatorSignature) {
      return count;
    }
    std::uint64_t end64Offset = little(locator + 8, 8);
    std::uint8_t end64[kEnd64Bytes];
    if (end64Offset > size - kEnd64Bytes || !read(end64Offset, kEnd64Bytes, end64) ||
        little(end64, 4) != kEnd64Signature) {
      return std::nullopt;
    }
    return little(end64 + 32, 8);
  }
  return std::nullopt;
}

}  // namespace mirovale

// The file is followed chunk by chunk: the few bytes of a chunk's header, of IHDR and of a CRC
// are gathered across pieces, everything else is looked at where it lies. The IDAT data goes
// through zlib's inflate set up as libpng sets it up; the Adler-32 of the rows is computed here
// (libdeflate's is faster than zlib's) and compared with the stream's trailer.

#include "platform/image/PngStreamCheck.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/image/BitmapImage.h"

namespace mirovale::codec {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kLargestLength = 0x7fffffff;
// libpng's own limits (pnglibconf.h): the sides, and the data of a chunk other than IDAT.
constexpr std::uint32_t kLibpngSideLimit = 1000000;
constexpr std::uint64_t kLibpngChunkLimit = 8000000;
// Ancillary chunks passed here: few and small, so that libpng keeping them cannot run short of
// memory (a tEXt chunk it cannot hold leaves its reader out of step with the file). Raising
// them lets larger metadata through here rather than through libpng; there is no other gain.
constexpr std::uint32_t kAncillaryLimit = 1 << 20;
constexpr int kAncillaryCount = 64;
// The inflated rows pass through this much at a time. Smaller means more calls into zlib, each
// of which copies up to 32 KB into its window; larger only costs memory.
constexpr std::size_t kScratchSize = 256 * 1024;

constexpr std::uint32_t name(const char (&text)[5]) {
  return static_cast<std::uint32_t>(text[0]) << 24 | static_cast<std::uint32_t>(text[1]) << 16 |
         static_cast<std::uint32_t>(text[2]) << 8 | static_cast<std::uint32_t>(text[3]);
}

std::uint32_t bigEndian(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Ancillary chunks that libpng 1.6 reads through handlers whose every failure (bad content,
// duplicate, out of place, out of memory) is a warning, and chunk names it does not know at
// all, which it skips. hIST, pCAL, sCAL and sPLT are left to libpng: rare, and their handlers'
// checks are not followed here.
bool passedAncillary(std::uint32_t type) {
  switch (type) {
    case name("hIST"):
    case name("pCAL"):
    case name("sCAL"):
    case name("sPLT"):
      return false;
    default:
      return (type >> 29 & 1) != 0;  // a lower-case first letter
  }
}

// The most IDAT data libpng takes in one chunk (png_check_chunk_length) for a picture of that
// size, not interlaced, 8 bits a sample.
std::uint64_t idatLimit(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
  std::uint64_t rowFactor = width * channels + 1;
  std::uint64_t limit = height > 0xffffffffu / rowFactor ? kLargestLength : height * rowFactor;
  rowFactor = std::min<std::uint64_t>(rowFactor, 32566);
  limit += 6 + 5 * (limit / rowFactor + 1);
  limit = std::min<std::uint64_t>(limit, kLargestLength);
  return std::max(limit, kLibpngChunkLimit);
}

}  // namespace

struct PngStreamCheck::State {
  enum class Step { Signature, Header, Data, Crc, Done, GivenUp };
  Step step = Step::Signature;
  // Bytes of the signature, a chunk header, IHDR's data or a CRC gathered so far.
  std::uint8_t gathered[13];
  std::size_t gatheredSize = 0;

  std::uint32_t type = 0;
  std::uint32_t left = 0;  // data bytes of the chunk still to come
  std::uint32_t crc = 0;
  bool headerSeen = false;
  bool idatSeen = false;
  bool afterIdat = false;
  int ancillary = 0;

  // The picture, from IHDR.
  std::uint64_t width = 0, height = 0, channels = 0;
  std::uint64_t rowBytes = 0, rowsBytes = 0;

  // The IDAT data's inflation.
  z_stream zlib{};
  bool zlibOpen = false;
  bool streamEnded = false;
  std::unique_ptr<std::uint8_t[]> scratch;
  std::uint64_t inflated = 0;
  std::uint64_t nextRow = 0;  // where the next row's filter byte is among the inflated bytes
  std::uint32_t adler = 1;
  std::uint8_t lastIn[4] = {0, 0, 0, 0};  // the last four bytes taken by inflate: its trailer at the end

  ~State() {
    if (zlibOpen) inflateEnd(&zlib);
  }

  void giveUp() { step = Step::GivenUp; }

  // Takes up to `want` bytes into `gathered`; true when it holds them all.
  bool gather(const std::uint8_t*& data, std::size_t& size, std::size_t want) {
    std::size_t n = std::min(want - gatheredSize, size);
    std::memcpy(gathered + gatheredSize, data, n);
    gatheredSize += n;
    data += n;
    size -= n;
    if (gatheredSize < want) return false;
    gatheredSize = 0;
    return true;
  }

  void feed(const std::uint8_t* data, std::size_t size) {
    while (size > 0 && step != Step::GivenUp && step != Step::Done) {
      switch (step) {
        case Step::Signature:
          if (gather(data, size, 8)) {
            if (std::memcmp(gathered, kSignature, 8) != 0) return giveUp();
            step = Step::Header;
          }
          break;
        case Step::Header:
          if (gather(data, size, 8)) startChunk();
          break;
        case Step::Data: {
          std::size_t n = std::min<std::size_t>(left, size);
          takeData(data, n);
          data += n;
          size -= n;
          if (left == 0 && step == Step::Data) endData();
          break;
        }
        case Step::Crc:
          if (gather(data, size, 4)) endChunk();
          break;
        case Step::Done:
        case Step::GivenUp:
          break;
      }
    }
  }

  void startChunk() {
    std::uint32_t length = bigEndian(gathered);
    type = bigEndian(gathered + 4);
    if (length > kLargestLength) return giveUp();
    for (int i = 4; i < 8; ++i) {
      if (!isLetter(gathered[i])) return giveUp();
    }
    if (!headerSeen) {
      if (type != name("IHDR") || length != 13) return giveUp();
    } else if (type == name("IDAT")) {
      if (afterIdat || streamEnded || length > idatLimit(width, height, channels)) return giveUp();
      if (!idatSeen) openStream();
      idatSeen = true;
    } else {
      // The zlib stream must end exactly where the IDAT chunks do.
      if (idatSeen && !streamEnded) return giveUp();
      afterIdat = idatSeen;
      if (type == name("IEND")) {
        if (!idatSeen || length != 0) return giveUp();
      } else if (!passedAncillary(type) || length > kAncillaryLimit || ++ancillary > kAncillaryCount) {
        return giveUp();
      }
    }
    if (step == Step::GivenUp) return;
    crc = libdeflate_crc32(0, gathered + 4, 4);
    left = length;
    step = Step::Data;
    if (left == 0) endData();
  }

  void takeData(const std::uint8_t* data, std::size_t size) {
    crc = libdeflate_crc32(crc, data, size);
    left -= static_cast<std::uint32_t>(size);
    if (type == name("IHDR")) {
      std::memcpy(gathered + (13 - left - size), data, size);
    } else if (type == name("IDAT")) {
      inflateData(data, size);
    }
  }

  void endData() {
    if (type == name("IHDR") && !readHeader()) return giveUp();
    step = Step::Crc;
  }

  void endChunk() {
    if (bigEndian(gathered) != crc) return giveUp();
    step = type == name("IEND") ? Step::Done : Step::Header;
  }

  // IHDR: 8 bits a sample, grey, RGB, grey and alpha or RGBA, deflate, no interlace.
  bool readHeader() {
    headerSeen = true;
    width = bigEndian(gathered);
    height = bigEndian(gathered + 4);
    const std::uint8_t depth = gathered[8], colour = gathered[9];
    if (width == 0 || height == 0 || width > kLibpngSideLimit || height > kLibpngSideLimit) return false;
    if (!BitmapImage::sizeAllowed(static_cast<long>(width), static_cast<long>(height))) return false;
    if (depth != 8 || gathered[10] != 0 || gathered[11] != 0 || gathered[12] != 0) return false;
    switch (colour) {
      case 0: channels = 1; break;
      case 2: channels = 3; break;
      case 4: channels = 2; break;
      case 6: channels = 4; break;
      default: return false;
    }
    rowBytes = 1 + width * channels;
    rowsBytes = rowBytes * height;
    return true;
  }

  // Window size from the stream's header, as libpng asks for it.
  void openStream() {
    if (inflateInit2(&zlib, 0) != Z_OK) return giveUp();
    zlibOpen = true;
    inflateValidate(&zlib, 0);
    scratch.reset(new (std::nothrow) std::uint8_t[kScratchSize]);
    if (!scratch) giveUp();
  }

  void inflateData(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    if (streamEnded) return giveUp();
    // libpng refuses a window larger than 32 KB itself, before zlib sees it.
    if (zlib.total_in == 0 && data[0] >> 4 > 7) return giveUp();
    zlib.next_in = const_cast<Bytef*>(data);
    zlib.avail_in = static_cast<uInt>(size);
    while (zlib.avail_in > 0) {
      const Bytef* in = zlib.next_in;
      zlib.next_out = scratch.get();
      zlib.avail_out = kScratchSize;
      int result = inflate(&zlib, Z_NO_FLUSH);
      keepLastIn(in, static_cast<std::size_t>(zlib.next_in - in));
      if (!takeRows(kScratchSize - zlib.avail_out)) return giveUp();
      if (result == Z_STREAM_END) {
        streamEnded = true;
        if (zlib.avail_in > 0 || inflated != rowsBytes || bigEndian(lastIn) != adler) return giveUp();
        return;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) return giveUp();
      if (result == Z_BUF_ERROR && zlib.avail_in > 0) return giveUp();
    }
  }

  void keepLastIn(const std::uint8_t* in, std::size_t n) {
    if (n >= 4) {
      std::memcpy(lastIn, in + n - 4, 4);
    } else if (n > 0) {
      std::memmove(lastIn, lastIn + n, 4 - n);
      std::memcpy(lastIn + 4 - n, in, n);
    }
  }

  // The rows inflated so far: no more than the picture has, every filter type one libpng knows.
  bool takeRows(std::size_t n) {
    if (n > rowsBytes - inflated) return false;
    const std::uint8_t* out = scratch.get();
    adler = libdeflate_adler32(adler, out, n);
    std::uint64_t end = inflated + n;
    for (; nextRow < end; nextRow += rowBytes) {
      if (out[nextRow - inflated] > 4) return false;
    }
    inflated = end;
    return true;
  }
};

PngStreamCheck::PngStreamCheck() : state_(std::make_unique<State>()) {}

PngStreamCheck::~PngStreamCheck() = default;

void PngStreamCheck::feed(const std::uint8_t* data, std::size_t size) {
  if (data) state_->feed(data, size);
}

bool PngStreamCheck::whole() const { return state_->step == State::Step::Done; }

bool PngStreamCheck::givenUp() const { return state_->step == State::Step::GivenUp; }

}  // namespace mirovale::codec

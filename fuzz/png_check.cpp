// The quick PNG check against libpng's reading of every row: the quick check may say whole only
// where libpng reads the file whole, and says the same whatever the pieces it is fed in.
//
// The first byte chooses the input's form: even, the rest is a file as it stands; odd, the rest
// describes a file (IHDR fields, chunks, rows or a raw zlib stream, IDAT pieces), which is made
// here with correct CRCs so that the fuzzer gets past them. The last byte sets the piece sizes.

#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/PngStreamCheck.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the four bytes most significant first, as PNG stores lengths, sizes and CRCs; 13 gives 00
// 00 00 0D.
void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts only the data, while the CRC covers type and data but not the length, so start
// is taken after the length is written; badCrc flips the lowest CRC bit, so only the check fails.
void appendChunk(Bytes& out, const std::string& type, const Bytes& data, bool badCrc = false) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  appendBigEndian(out, badCrc ? crc ^ 1 : crc);
}

// One Z_FINISH call into a buffer of deflateBound size holds the whole stream; windowBits from 9
// to 15 varies the window named in the zlib header, and a failed init gives an empty stream.
Bytes deflated(const Bytes& rows, int level, int windowBits, int strategy) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) return {};
  Bytes out(deflateBound(&s, rows.size()));
  s.next_in = const_cast<Bytef*>(rows.data());
  s.avail_in = static_cast<uInt>(rows.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string chunkType(FuzzedDataProvider& in) {
  static const char* const kTypes[] = {"tEXt", "zTXt", "iTXt", "iCCP", "gAMA", "cHRM", "sRGB", "pHYs",
                                       "sBIT", "tRNS", "bKGD", "eXIf", "tIME", "oFFs", "hIST", "sPLT",
                                       "sCAL", "pCAL", "PLTE", "IDAT", "IHDR", "IEND", "vpAg", "cICP"};
  // One time in eight the type is input bytes, padded to four with 'x' by the caller; otherwise a
  // known type, which may be a critical one such as IHDR, IDAT or IEND out of place.
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeBytesAsString(4);
  return kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
}

void appendChunks(FuzzedDataProvider& in, Bytes& file) {
  // Zero to three chunks of up to 40 bytes, each with a correct CRC.
  int count = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < count; ++i) {
    std::string type = chunkType(in);
    type.resize(4, 'x');
    appendChunk(file, type, in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40)));
  }
}

Bytes madeFile(FuzzedDataProvider& in) {
  // One time in sixteen every header field, including the compression, filter and interlace bytes,
  // comes straight from the input; otherwise a width and height of 1 to 40 and a listed colour
  // type with those three bytes zero.
  const bool rawHeader = in.ConsumeIntegralInRange(0, 15) == 0;
  std::uint32_t width = rawHeader ? in.ConsumeIntegral<std::uint32_t>() : in.ConsumeIntegralInRange(1, 40);
  std::uint32_t height = rawHeader ? in.ConsumeIntegral<std::uint32_t>() : in.ConsumeIntegralInRange(1, 40);
  static const std::uint8_t kColours[] = {0, 2, 4, 6, 2, 6, 3};
  std::uint8_t colour = rawHeader ? in.ConsumeIntegral<std::uint8_t>() : kColours[in.ConsumeIntegralInRange(0, 6)];
  std::uint8_t depth = rawHeader ? in.ConsumeIntegral<std::uint8_t>() : (in.ConsumeBool() ? 8 : 16);
  std::uint8_t rest[3] = {0, 0, 0};
  if (rawHeader) {
    for (auto& r : rest) r = in.ConsumeIntegral<std::uint8_t>();
  }

  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {depth, colour, rest[0], rest[1], rest[2]});
  appendChunk(file, "IHDR", header);
  appendChunks(in, file);

  // The rows as the header asks for them, give or take a few bytes, or any bytes as the stream.
  Bytes stream;
  if (in.ConsumeIntegralInRange(0, 3) != 0) {
    // Grey and palette types, and any raw colour value, count as one channel; a row is a filter
    // byte plus its bits rounded up, so width 5, colour 2, depth 16 gives 1 + 240 / 8 = 31 bytes.
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::uint64_t rowBytes = 1 + (std::uint64_t{width} * channels * depth + 7) / 8;
    // Capped at 64 KiB and moved by up to two bytes; a size of 0 moved by -2 wraps to a huge
    // unsigned value, which the check then turns back into 0.
    std::uint64_t size = std::min<std::uint64_t>(rowBytes * height, 1 << 16);
    size += in.ConsumeIntegralInRange(-2, 2);
    if (size > (1 << 16)) size = 0;
    Bytes rows = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));
    if (rows.empty()) rows.push_back(0);
    rows.resize(size, 0);
    // Up to 64 input bytes are repeated to fill the rows.
    for (std::uint64_t i = 64; i < size; ++i) rows[i] = rows[i % 64];
    // Each row's first byte is its filter type: a limit of 5 keeps it within 0 to 4, while 8 also
    // lets in the unknown values 5 to 7.
    const int filterLimit = in.ConsumeBool() ? 5 : 8;
    for (std::uint64_t y = 0; y < height && y * rowBytes < size; ++y) rows[y * rowBytes] %= filterLimit;
    stream = deflated(rows, in.ConsumeIntegralInRange(0, 9), in.ConsumeIntegralInRange(9, 15),
                      in.ConsumeBool() ? Z_DEFAULT_STRATEGY : Z_FIXED);
    // Some damage to the stream.
    int changes = in.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < changes && !stream.empty(); ++i) {
      // A nonzero XOR makes sure each chosen byte changes.
      stream[in.ConsumeIntegralInRange<std::size_t>(0, stream.size() - 1)] ^= in.ConsumeIntegralInRange(1, 255);
    }
    // One time in eight the stream is cut short or padded with up to four zero bytes.
    if (in.ConsumeIntegralInRange(0, 7) == 0) stream.resize(in.ConsumeIntegralInRange<std::size_t>(0, stream.size() + 4));
  } else {
    stream = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 4096));
  }

  const int pieces = in.ConsumeIntegralInRange(1, 4);
  std::size_t start = 0;
  for (int i = 0; i < pieces; ++i) {
    // Split points rise in order and the last piece takes the rest, so the IDAT data joined is the
    // whole stream; one piece in 64 gets a bad CRC.
    std::size_t end = i + 1 == pieces ? stream.size() : in.ConsumeIntegralInRange(start, stream.size());
    appendChunk(file, "IDAT", Bytes(stream.begin() + start, stream.begin() + end), in.ConsumeIntegralInRange(0, 63) == 0);
    start = end;
    if (in.ConsumeIntegralInRange(0, 15) == 0) appendChunks(in, file);
  }
  appendChunks(in, file);
  // IEND is left out one time in sixteen, and the remaining input follows as trailing bytes.
  if (in.ConsumeIntegralInRange(0, 15) != 0) appendChunk(file, "IEND", {});
  Bytes tail = in.ConsumeRemainingBytes<std::uint8_t>();
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

bool quickInPieces(const Bytes& file, std::uint8_t pattern) {
  mirovale::codec::PngStreamCheck quick;
  std::size_t at = 0;
  for (unsigned i = 0; at < file.size(); ++i) {
    // With the high bit set, sizes are 1 + (i * 7 + pattern) mod an odd number: 0x85 gives 4, then
    // 1; otherwise they cycle 1, 1 + pattern, 1 + 2 * pattern, so 0 feeds one byte at a time.
    std::size_t piece = (pattern & 0x80) ? 1 + (i * 7 + pattern) % ((pattern & 0x7f) | 1) : 1 + pattern * (i % 3);
    piece = std::min(piece, file.size() - at);
    quick.feed(file.data() + at, piece);
    at += piece;
  }
  return quick.whole();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the form and the last sets the pieces, leaving size - 2 bytes between
  // them.
  if (size < 2) return 0;
  const std::uint8_t pattern = data[size - 1];
  Bytes file;
  if (data[0] & 1) {
    FuzzedDataProvider in(data + 1, size - 2);
    file = madeFile(in);
  } else {
    file.assign(data + 1, data + size - 1);
  }

  // The file fed in one piece is the reference that the piecewise answer and checkPngRows are held
  // to.
  mirovale::codec::PngStreamCheck quick;
  quick.feed(file.data(), file.size());
  if (quickInPieces(file, pattern) != quick.whole()) std::abort();
  if (quick.whole() && !mirovale::codec::checkPngRows(file.data(), file.size())) std::abort();
  return 0;
}

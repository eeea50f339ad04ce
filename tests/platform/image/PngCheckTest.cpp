// The check that a PNG file reads whole: the quick check says whole only for files libpng reads
// whole, in pieces of any size, and checkPng always gives libpng's answer.

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/image/ImageCodecs.h"
#include "platform/image/PngStreamCheck.h"

namespace mirovale::test {
namespace {

using Bytes = std::string;

// Writes the four bytes most significant first, as PNG stores lengths, sizes and CRCs; 13 becomes
// 00 00 00 0D.
void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// Lays out a chunk as length, type, data and CRC; the length counts the data only, while the zlib
// CRC-32 covers type and data together.
void appendChunk(Bytes& out, const Bytes& type, const Bytes& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  Bytes body = type + data;
  out += body;
  appendBigEndian(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A small PNG file made chunk by chunk, with a hook at each stage for breaking it.
struct PngShape {
  // The defaults give a 13 by 7 image with 8 bits a sample and three channels. Channels and depth
  // set the row length in build, while colour and interlace only go into IHDR, so a change to
  // colour needs a matching change to channels.
  std::uint32_t width = 13, height = 7;
  int colour = 2, depth = 8, channels = 3;
  std::uint8_t interlace = 0;
  // Passed straight to deflateInit2, so it sets both the window used and the window named in the
  // zlib header; 15 means 32 KB and 9 means 512 bytes.
  int windowBits = 15;
  int idatPieces = 1;
  // Extra chunks written between IHDR and the first IDAT, and between the last IDAT and IEND.
  std::vector<std::pair<Bytes, Bytes>> before, after;
  // Each hook, when set, edits bytes in place: rows before compression, stream after it, and file
  // once IEND is written.
  std::function<void(Bytes&)> rows, stream, file;
};

// Compresses in one call; the output is sized by deflateBound, so Z_FINISH ends the stream in a
// single pass, and the string is then cut to total_out.
Bytes deflated(const Bytes& rows, int windowBits) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, rows.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
  s.avail_in = static_cast<uInt>(rows.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

Bytes build(const PngShape& shape) {
  // Rows of every filter type, over samples with some repetition.
  const std::size_t rowBytes = 1 + shape.width * shape.channels * shape.depth / 8;
  Bytes rows;
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    // Filter types 0 to 4 in turn, so a seven-row image uses all five.
    rows += static_cast<char>(y % 5);
    for (std::size_t i = 1; i < rowBytes; ++i) rows += static_cast<char>((i / 3 * 7 + y * 13) & 0xff);
  }
  // The rows hook runs before deflate, so a bad filter byte or a missing row still sits inside a
  // sound zlib stream.
  if (shape.rows) shape.rows(rows);
  Bytes stream = deflated(rows, shape.windowBits);
  if (shape.stream) shape.stream(stream);

  Bytes file = "\x89PNG\r\n\x1a\n";
  Bytes header;
  appendBigEndian(header, shape.width);
  appendBigEndian(header, shape.height);
  // Depth, colour type, compression method 0, filter method 0, then the interlace flag.
  header += {static_cast<char>(shape.depth), static_cast<char>(shape.colour), 0, 0, static_cast<char>(shape.interlace)};
  appendChunk(file, "IHDR", header);
  for (const auto& [type, data] : shape.before) appendChunk(file, type, data);
  // Uneven pieces, the middle one empty when there are three or more.
  std::size_t start = 0;
  for (int i = 0; i < shape.idatPieces; ++i) {
    // For a 100-byte stream in four pieces the ends are 20, 40, 60 and 100; the second end is then
    // pulled back to 20, giving pieces of 20, 0, 40 and 40 bytes.
    std::size_t end = i + 1 == shape.idatPieces ? stream.size() : stream.size() * (i + 1) / (shape.idatPieces + 1);
    if (shape.idatPieces >= 3 && i == 1) end = start;
    appendChunk(file, "IDAT", stream.substr(start, end - start));
    start = end;
  }
  for (const auto& [type, data] : shape.after) appendChunk(file, type, data);
  appendChunk(file, "IEND", "");
  // Runs after IEND, so it can append to the finished file, cut it short or flip any of its bytes.
  if (shape.file) shape.file(file);
  return file;
}

const std::uint8_t* bytes(const Bytes& data) { return reinterpret_cast<const std::uint8_t*>(data.data()); }

// Where the first IDAT chunk's data starts: after the signature, IHDR and the chunks before.
std::size_t firstIdatData(const Bytes& file) { return file.find("IDAT") + 4; }

// Encodes a 40 by 30 image with the program's own encoder. When the image is not opaque, alpha
// grows with x and red and green are scaled by it, so no colour value exceeds its alpha.
Bytes ourEncoding(bool opaque) {
  auto image = BitmapImage::create(40, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* p = image->row(y) + x * 4;
      std::uint8_t a = opaque ? 255 : static_cast<std::uint8_t>(x * 6);
      p[0] = static_cast<std::uint8_t>(x * 6 * a / 255);
      p[1] = static_cast<std::uint8_t>(y * 8 * a / 255);
      p[2] = 0;
      p[3] = a;
    }
  }
  auto data = codec::encodePng(*image);
  // A failed encode gives an empty result, which the test's check that no file is empty catches.
  return data ? Bytes(data->begin(), data->end()) : Bytes();
}

struct Case {
  const char* name;
  std::function<Bytes()> file;
  // What the streaming quick check must report once the whole file has been fed.
  bool quickWhole;
};

// Starts from the default shape, so each case states only what it changes.
PngShape with(std::function<void(PngShape&)> change) {
  PngShape shape;
  change(shape);
  return shape;
}

const std::vector<Case>& cases() {
  // Built once; each file lambda builds its bytes anew whenever a test calls it.
  static const std::vector<Case> table = {
      {"our RGB", [] { return ourEncoding(true); }, true},
      {"our RGBA", [] { return ourEncoding(false); }, true},
      {"RGB", [] { return build({}); }, true},
      {"grey", [] { return build(with([](PngShape& s) { s.colour = 0, s.channels = 1; })); }, true},
      {"grey and alpha", [] { return build(with([](PngShape& s) { s.colour = 4, s.channels = 2; })); }, true},
      {"RGBA, 512-byte window", [] {
         return build(with([](PngShape& s) { s.colour = 6, s.channels = 4, s.windowBits = 9; }));
       }, true},
      {"metadata chunks before and after the rows", [] {
         return build(with([](PngShape& s) {
           s.before = {{"gAMA", Bytes("\0\0\xb1\x8f", 4)}, {"sRGB", Bytes(1, '\0')},
                       {"pHYs", Bytes("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)}, {"tEXt", Bytes("Comment\0hi", 10)},
                       {"vpAg", "unknown to libpng"}};
           s.after = {{"tIME", Bytes("\x07\xea\x0c\x11\x0a\x00\x00", 7)}};
         }));
       }, true},
      {"four IDAT chunks, one empty", [] { return build(with([](PngShape& s) { s.idatPieces = 4; })); }, true},
      {"bytes after IEND", [] { return build(with([](PngShape& s) { s.file = [](Bytes& f) { f += "trailing"; }; })); },
       true},
      {"bad CRC", [] {
         // The last 12 bytes are IEND, so size - 13 is the last byte of the CRC of the chunk
         // before it, which here is the final IDAT.
         return build(with([](PngShape& s) { s.file = [](Bytes& f) { f[f.size() - 13] ^= 1; }; }));
       }, false},
      {"truncated", [] { return build(with([](PngShape& s) { s.file = [](Bytes& f) { f.resize(f.size() - 20); }; })); },
       false},
      {"filter type 5", [] { return build(with([](PngShape& s) { s.rows = [](Bytes& r) { r[0] = 5; }; })); }, false},
      {"wrong Adler-32", [] {
         // The last byte of a zlib stream belongs to its Adler-32 trailer.
         return build(with([](PngShape& s) { s.stream = [](Bytes& z) { z[z.size() - 1] ^= 1; }; }));
       }, false},
      {"data after the zlib stream", [] {
         return build(with([](PngShape& s) { s.stream = [](Bytes& z) { z += "xx"; }; }));
       }, false},
      {"a row short", [] {
         // Removes 1 + 13 * 3 = 40 bytes, exactly one row of the default shape.
         return build(with([](PngShape& s) { s.rows = [](Bytes& r) { r.resize(r.size() - 1 - 13 * 3); }; }));
       }, false},
      {"window of 64 KB", [] {
         return build(with([](PngShape& s) {
           s.stream = [](Bytes& z) {
             z[0] = static_cast<char>(0x88);
             // Read as a 16-bit number, the two header bytes must be a multiple of 31. 0x88 * 256
             // = 34816 is 3 over one, so the second byte is 28 and only the window is wrong.
             z[1] = static_cast<char>(31 - (0x88 * 256) % 31);
           };
         }));
       }, false},
      {"IDAT after another chunk", [] {
         return build(with([](PngShape& s) {
           s.idatPieces = 2;
           s.file = [](Bytes& f) {
             Bytes text;
             appendChunk(text, "tEXt", Bytes("a\0b", 3));
             // Steps back 4 bytes from the second IDAT's type to its length, so the text chunk
             // lands whole between the two IDAT chunks.
             f.insert(f.find("IDAT", f.find("IDAT") + 4) - 4, text);
           };
         }));
       }, false},
      {"PLTE in an RGB file", [] {
         return build(with([](PngShape& s) { s.before = {{"PLTE", Bytes(6, '\x10')}}; }));
       }, false},
      {"65 metadata chunks", [] {
         return build(with([](PngShape& s) { s.before.assign(65, {"tEXt", Bytes("k\0v", 3)}); }));
       }, false},
      {"sPLT", [] { return build(with([](PngShape& s) { s.before = {{"sPLT", Bytes("p\0\x08\0\0\0\0\0\0", 9)}}; })); },
       false},
      {"interlaced 1x1", [] {
         return build(with([](PngShape& s) { s.width = 1, s.height = 1, s.interlace = 1; }));
       }, false},
      {"16 bits a sample", [] { return build(with([](PngShape& s) { s.depth = 16; })); }, false},
      {"no IEND", [] { return build(with([](PngShape& s) { s.file = [](Bytes& f) { f.resize(f.size() - 12); }; })); },
       false},
      {"not a PNG file", [] { return Bytes("GIF89a"); }, false},
  };
  return table;
}

TEST(PngCheck, QuickCheckIsSureOnlyOfFilesLibpngReads) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Bytes file = c.file();
    ASSERT_FALSE(file.empty());
    const bool libpng = codec::checkPngRows(bytes(file), file.size());
    // checkPng must match libpng's own reading for every case, whole or not.
    EXPECT_EQ(codec::checkPng(bytes(file), file.size()), libpng);
    if (c.quickWhole) {
      EXPECT_TRUE(libpng);
    }
    // One byte, seven bytes and the whole file at once; the quick answer must not depend on how
    // the bytes are split.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, file.size()}) {
      codec::PngStreamCheck quick;
      for (std::size_t at = 0; at < file.size(); at += piece) {
        // The last piece may be short: a 100-byte file fed in sevens ends with 2 bytes at offset
        // 98.
        quick.feed(bytes(file) + at, std::min(piece, file.size() - at));
        // An empty feed after each piece must change nothing.
        quick.feed(bytes(file) + at, 0);
      }
      EXPECT_EQ(quick.whole(), c.quickWhole) << "pieces of " << piece;
    }
  }
}

// A bad row early in a file: the quick check gives up there, with most of the rows still to come.
TEST(PngCheck, QuickCheckGivesUpAtTheFirstFault) {
  // Rows are 40 bytes, so index 400 is the filter byte of row 10, and 7 is no filter type.
  Bytes file = build(with([](PngShape& s) { s.height = 300, s.rows = [](Bytes& r) { r[10 * 40] = 7; }; }));
  codec::PngStreamCheck quick;
  std::size_t at = 0;
  // Feeds one byte at a time and stops as soon as the check gives up, so at marks how far it read.
  while (at < file.size() && !quick.givenUp()) {
    quick.feed(bytes(file) + at, 1);
    ++at;
  }
  EXPECT_TRUE(quick.givenUp());
  EXPECT_GT(at, firstIdatData(file));
  // With one IDAT, the 16 bytes after its data are its CRC and IEND, so this bound is the middle
  // of the compressed data.
  EXPECT_LT(at, firstIdatData(file) + (file.size() - 16 - firstIdatData(file)) / 2);
  EXPECT_FALSE(quick.whole());
}

}  // namespace
}  // namespace mirovale::test

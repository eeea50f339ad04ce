/*
 * Encodes three bytes at a time into four characters of the alphabet, with "=" filling out a short
 * last group and CR LF breaks added afterwards when asked. Every loose decoder, whether decode(),
 * decodeInPlace() or Decoder::feed() and finish(), runs through feedInto() and flush(), which keep
 * a group of up to four characters in group_ and filled_ across calls. decodeGroups() decodes
 * strictly on its own.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdint>

namespace mirovale::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

constexpr int8_t kNotInAlphabet = -1;
constexpr int8_t kCompletion = -2;

// Every byte maps to -1 unless it is in the alphabet or is "="; with both marks negative, one OR
// of four lookups shows whether any of them is not a plain alphabet character.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  table['='] = kCompletion;
  return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string encode(std::string_view bytes, LineBreaks lineBreaks) {
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  std::string line((bytes.size() + 2) / 3 * 4, '\0');
  char* o = line.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = kAlphabet[(group >> 18) & 63];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = kAlphabet[(group >> 6) & 63];
    *o++ = kAlphabet[group & 63];
  }
  // A tail of 1 byte gives two characters and "==", a tail of 2 bytes gives three characters and
  // "=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
    *o++ = kAlphabet[(group >> 18) & 63];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *o++ = '=';
  }
  // A text of at most 64 characters comes back as one line with no break at all.
  if (lineBreaks == LineBreaks::None || line.size() <= kLineLength) return line;

  std::string lines;
  // One CR LF between lines: 100 characters reserve (99 / 64) * 2 = 2 more.
  lines.reserve(line.size() + (line.size() - 1) / kLineLength * 2);
  for (size_t at = 0; at < line.size(); at += kLineLength) {
    if (at > 0) lines += "\r\n";
    lines.append(line, at, kLineLength);
  }
  return lines;
}

std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  Decoder decoder;
  decoder.feed(text, out);
  decoder.finish(out);
  return out;
}

bool decodeGroups(std::string_view text, std::uint8_t* out) {
  if (text.size() % 4 != 0) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); i += 4, out += 3) {
    int a = kDecodeTable[in[i]], b = kDecodeTable[in[i + 1]], c = kDecodeTable[in[i + 2]], d = kDecodeTable[in[i + 3]];
    // Any "=" or character outside the alphabet makes the whole text fail.
    if ((a | b | c | d) < 0) return false;
    uint32_t group = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
  }
  return true;
}

// A group of n characters (2 <= n <= 4) carries n - 1 bytes.
void Decoder::flush(char*& out) {
  // Missing characters count as zero bits so the bytes line up: with 3 characters, 18 bits move up
  // 6 and give 2 bytes; with 1 character, nothing is written and the character is dropped.
  group_ <<= 6 * (4 - filled_);
  if (filled_ >= 2) *out++ = static_cast<char>((group_ >> 16) & 0xFF);
  if (filled_ >= 3) *out++ = static_cast<char>((group_ >> 8) & 0xFF);
  if (filled_ == 4) *out++ = static_cast<char>(group_ & 0xFF);
  group_ = 0;
  filled_ = 0;
}

void Decoder::feed(std::string_view text, std::string& out) {
  const size_t start = out.size();
  // At most three bytes for every four characters, and a group left from the last piece.
  out.resize(start + text.size() / 4 * 3 + 3);
  char* o = feedInto(text, out.data() + start);
  out.resize(static_cast<size_t>(o - out.data()));
}

char* Decoder::feedInto(std::string_view text, char* o) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // The block path only starts at a group boundary; a group left from an earlier piece is
    // finished one character at a time.
    if (filled_ == 0) {
      // Whole groups of four characters of the alphabet, the common case, a block at a time;
      // anything else is left to the careful path below.
      for (; i + 4 <= n; i += 4) {
        int a = kDecodeTable[in[i]], b = kDecodeTable[in[i + 1]], c = kDecodeTable[in[i + 2]], d = kDecodeTable[in[i + 3]];
        // The first group holding a skipped character or "=" leaves the block path with i at its
        // first character.
        if ((a | b | c | d) < 0) break;
        uint32_t group = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        o[0] = static_cast<char>(group >> 16);
        o[1] = static_cast<char>(group >> 8);
        o[2] = static_cast<char>(group);
        o += 3;
      }
      if (i >= n) break;
    }
    int8_t value = kDecodeTable[in[i++]];
    if (value == kNotInAlphabet) continue;
    if (value == kCompletion) {
      // Completion is only meaningful after two or three characters of a group.
      if (filled_ >= 2) flush(o);
      continue;
    }
    group_ = (group_ << 6) | static_cast<uint32_t>(value);
    if (++filled_ == 4) flush(o);
  }
  return o;
}

std::string decodeInPlace(std::string text) {
  Decoder decoder;
  // The group still unfinished at the end is held in the decoder, not in the text.
  char* o = decoder.feedInto(text, text.data());
  // A group left over has been read whole: its bytes fit where its characters were.
  if (decoder.filled_ > 0) decoder.flush(o);
  text.resize(static_cast<size_t>(o - text.data()));
  return text;
}

void Decoder::finish(std::string& out) {
  // A group of 1 to 3 characters left gives at most 2 bytes, so three bytes on the stack always
  // suffice; flush() also clears the group.
  if (filled_ == 0) return;
  char bytes[3];
  char* o = bytes;
  flush(o);
  out.append(bytes, static_cast<size_t>(o - bytes));
}

}  // namespace mirovale::base64

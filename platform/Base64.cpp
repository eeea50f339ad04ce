#include "platform/Base64.h"

#include <array>
#include <cstdint>

namespace mirovale::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

constexpr int8_t kNotInAlphabet = -1;
constexpr int8_t kCompletion = -2;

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
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
    *o++ = kAlphabet[(group >> 18) & 63];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *o++ = '=';
  }
  if (lineBreaks == LineBreaks::None || line.size() <= kLineLength) return line;

  std::string lines;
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
  uint32_t group = 0;
  int filled = 0;  // characters of the current group of four
  // A group of n characters (2 <= n <= 4) carries n - 1 bytes.
  auto flush = [&]() {
    group <<= 6 * (4 - filled);
    if (filled >= 2) out += static_cast<char>((group >> 16) & 0xFF);
    if (filled >= 3) out += static_cast<char>((group >> 8) & 0xFF);
    if (filled == 4) out += static_cast<char>(group & 0xFF);
    group = 0;
    filled = 0;
  };
  for (char c : text) {
    int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) continue;
    if (value == kCompletion) {
      // Completion is only meaningful after two or three characters of a group.
      if (filled >= 2) flush();
      continue;
    }
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++filled == 4) flush();
  }
  if (filled > 0) flush();
  return out;
}

}  // namespace mirovale::base64

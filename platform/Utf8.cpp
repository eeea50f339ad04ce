/*
 * Checks and repairs UTF-8: isValidUtf8 skips ASCII runs quickly and checks each other sequence,
 * while validUtf8 copies each valid sequence and replaces every byte that starts none.
 */
#include "platform/Utf8.h"

#include <cstdint>
#include <cstring>

namespace mirovale {

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // i must lie inside s; only the continuation bytes are checked against its size.
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned long cp;
  // Lead bytes 0x80 to 0xC1 (continuations and overlong two-byte leads) and 0xF5 up fall to the
  // final else.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF show only in the decoded value: E0 80 80
  // decodes to 0, below 0x800.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return n;
}

std::size_t asciiRunLength(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A set top bit in any byte ends the word scan, and the byte loop below finds that byte
    // exactly.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i - from;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    i += asciiRunLength(text, i);
    if (i == text.size()) break;
    std::size_t n = utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8SequenceLength(text, i);
    if (n == 0) {
      // Replacement goes one byte at a time, so E2 82 followed by "A" yields two U+FFFD and then
      // "A".
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace mirovale

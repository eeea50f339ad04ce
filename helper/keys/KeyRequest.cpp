/*
 * Turns a movie's key request into the text the key searches use, and picks out the one character
 * those searches look for by decoding only the first UTF-8 sequence.
 */
#include "helper/keys/KeyRequest.h"

namespace mirovale::keys {

std::string rewriteKeyRequest(const std::optional<std::string>& request) {
  if (!request || request->empty() || *request == "{SPACE}") return "SPACE";
  if (*request == "{BACKSPACE}") return "DELETE";
  if (*request == "{ENTER}") return "RETURN";
  return *request;
}

std::optional<char16_t> firstUtf16Unit(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return static_cast<char16_t>(lead);
  int length;
  char32_t cp;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    // Example: bytes C3 A9 give 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9; the minimum turns an
    // overlong form such as C0 80 into U+FFFD.
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return u'\uFFFD';
  }
  // A sequence cut short by the end of the text counts as malformed rather than being read past
  // it.
  if (text.size() < static_cast<std::size_t>(length)) return u'\uFFFD';
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return u'\uFFFD';
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return u'\uFFFD';
  // Only the high surrogate is kept: U+1F600 gives (0x1F600 - 0x10000) >> 10 = 0x3D, so 0xD83D.
  if (cp > 0xFFFF) return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  return static_cast<char16_t>(cp);
}

}  // namespace mirovale::keys

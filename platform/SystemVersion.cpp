/*
 * Turns a dotted version text into Gestalt's packed form, with one hexadecimal digit each for the
 * minor and bugfix parts.
 */
#include "platform/SystemVersion.h"

#include <cstdio>

namespace mirovale {

std::optional<std::uint32_t> parseSystemVersion(const std::string& text) {
  unsigned major = 0, minor = 0, bugfix = 0;
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%u.%u.%u%c", &major, &minor, &bugfix, &tail);
  // A fourth conversion means text after the third part, so "10.6.8b" is refused; "10.6" gives n 2
  // and keeps bugfix 0.
  if (n < 2 || n > 3 || major > 99) return std::nullopt;
  if (minor > 9) minor = 9;
  if (bugfix > 9) bugfix = 9;
  // Major 10 is written as the hexadecimal digits "10".
  std::uint32_t high = (major / 10) * 16 + major % 10;
  // For "10.6.8", high is 1*16+0 = 0x10, giving 0x1000 | 0x60 | 8 = 0x1068.
  return (high << 8) | (minor << 4) | bugfix;
}

}  // namespace mirovale

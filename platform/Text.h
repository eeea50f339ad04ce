#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace mirovale {

// Lower case of the ASCII letters; other bytes (UTF-8 included) stay as they are.
inline std::string asciiLowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
  });
  return text;
}

}  // namespace mirovale

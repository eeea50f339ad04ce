#pragma once
// Numbers stored in a file's own byte order, whatever this processor's.

#include <cstdint>

namespace mirovale {

// The unsigned number of `count` bytes (1 to 8) from `bytes`, most significant first when
// `bigEndian`, else least significant first. The caller has checked the bytes are there.
inline std::uint64_t storedNumber(const std::uint8_t* bytes, int count, bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[bigEndian ? i : count - 1 - i];
  return value;
}

}  // namespace mirovale

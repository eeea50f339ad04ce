#pragma once
// Memory for pictures. Large blocks are kept after use and handed out again for pictures of the
// same size: a fresh screen-sized block costs thousands of page faults on first touch, which can
// take longer than reading the screen itself. Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mirovale {

struct PixelFree {
  void operator()(std::uint8_t* pixels) const;
};

using PixelMemory = std::unique_ptr<std::uint8_t[], PixelFree>;

// At least that many bytes, not cleared; nothing when there is no memory.
PixelMemory allocatePixels(std::size_t bytes);

}  // namespace mirovale

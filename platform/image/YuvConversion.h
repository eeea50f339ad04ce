#pragma once
// 4-byte pixels (red, green, blue in either order, a fourth byte ignored) turned into planar
// YUV 4:2:0 as video codecs take it: BT.601 with studio range (Y 16-235, U and V 16-240), each
// chroma sample from the average of its 2 x 2 pixels (fewer at an odd edge). Any thread.

#include <cstddef>
#include <cstdint>

namespace mirovale {

struct YuvPlanes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  std::size_t yStride;
  std::size_t uStride;
  std::size_t vStride;
};

// `blueFirst`: bytes in the order blue, green, red (else red, green, blue). The planes hold
// width x height luma samples and ((width + 1) / 2) x ((height + 1) / 2) of each chroma.
void convertToYuv420(const std::uint8_t* pixels, std::size_t stride, int width, int height, bool blueFirst,
                     const YuvPlanes& planes);

}  // namespace mirovale

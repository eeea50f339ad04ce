/*
 * Makes an RGBA context of width×4 bytes per row and fills it through copyAsDrawn. BGRX screens
 * are copied with red and blue swapped and alpha forced opaque. Other layouts are copied as-is and
 * then premultiplied, row by row.
 */
#include "helper/capture/BitmapContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace mirovale {

std::unique_ptr<BitmapContext> CreateARGBBitmapContext(const ScreenImage& image) {
  std::size_t bytesPerRow = static_cast<std::size_t>(std::max(image.width, 0)) * 4;
  std::size_t height = static_cast<std::size_t>(std::max(image.height, 0));
  PixelMemory data;
  // Allocates only when bytesPerRow×height does not overflow. It asks for at least one byte, so an
  // empty image is rejected by the size check below rather than by the allocation.
  if (height == 0 || bytesPerRow <= std::numeric_limits<std::size_t>::max() / height) {
    data = allocatePixels(std::max<std::size_t>(bytesPerRow * height, 1));
  }
  if (!data) {
    std::fputs("Memory not allocated!", stderr);
    return nullptr;
  }
  if (image.width <= 0 || image.height <= 0) {
    std::fputs("Context not created!", stderr);
    return nullptr;
  }
  // Not cleared: the image drawn into it covers all of it.
  return std::make_unique<BitmapContext>(image.width, image.height, std::move(data));
}

void premultiplyAlpha(std::uint8_t* rgba, int width) {
  for (int x = 0; x < width; ++x) {
    unsigned a = rgba[x * 4 + 3];
    // Rounds to nearest: colour 200 at alpha 128 gives (25600+127)/255 = 100.
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[x * 4 + c] = static_cast<std::uint8_t>((rgba[x * 4 + c] * a + 127) / 255);
  }
}

void copyAsDrawn(const ScreenImage& image, int width, int height, std::uint8_t* out, std::size_t outStride) {
  if (!image.data) return;
  // Only the overlap of both sizes is copied; the rest of out is left as it was.
  int w = std::min(width, image.width);
  int h = std::min(height, image.height);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = image.row(y);
    std::uint8_t* row = out + outStride * y;
    if (image.layout == PixelLayout::BGRX) {
      // Blue and red change places; the screen is opaque.
      for (int x = 0; x < w; ++x) {
        std::uint32_t p;
        std::memcpy(&p, in + x * 4, 4);
        // Keeps bits 8–15, swaps bits 0–7 with bits 16–23 and sets the top byte to 0xff.
        std::uint32_t q = 0xff000000u | (p & 0xff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
        std::memcpy(row + x * 4, &q, 4);
      }
    } else {
      std::memcpy(row, in, static_cast<std::size_t>(w) * 4);
      premultiplyAlpha(row, w);
    }
  }
}

void BitmapContext::drawImage(const ScreenImage& image) { copyAsDrawn(image, width_, height_, data_.get(), bytesPerRow()); }

}  // namespace mirovale

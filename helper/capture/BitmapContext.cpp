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
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[x * 4 + c] = static_cast<std::uint8_t>((rgba[x * 4 + c] * a + 127) / 255);
  }
}

void BitmapContext::drawImage(const ScreenImage& image) {
  if (!image.data) return;
  int w = std::min(width_, image.width);
  int h = std::min(height_, image.height);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = data_.get() + bytesPerRow() * y;
    std::memcpy(out, image.row(y), static_cast<std::size_t>(w) * 4);
    premultiplyAlpha(out, w);
  }
}

}  // namespace mirovale

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/image/BitmapImage.h"
#include "platform/image/ImageScaler.h"
#include "platform/image/PixelMemory.h"

namespace mirovale {
namespace {

// A picture of one colour whose rows are not a multiple of 16 bytes long, so that the scaler works
// on a padded copy of it.
std::unique_ptr<BitmapImage> evenGreen(int width, int height) {
  auto image = BitmapImage::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = 0, p[1] = 160, p[2] = 0, p[3] = 255;
    }
  }
  return image;
}

TEST(ImageScaler, WhatMemoryHeldBeforeNeverShowsAtThePicturesEdge) {
  // Sizes whose rows need padding, scaled up, a little down and far down (through the averaging
  // pass, whose rows are padded too).
  const struct {
    int width, height, toWidth, toHeight;
  } cases[] = {{150, 100, 99, 68}, {150, 100, 301, 201}, {1502, 1002, 99, 68}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " to " + std::to_string(c.toWidth));
    auto source = evenGreen(c.width, c.height);
    for (int round = 0; round < 8; ++round) {
      // Memory of the sizes the scaler takes, filled with something else and given back.
      for (std::size_t bytes : {std::size_t{608} * 100, std::size_t{1504} * 1002 * 4 / 16, std::size_t{6016} * 1002}) {
        PixelMemory dirty = allocatePixels(bytes);
        std::memset(dirty.get(), 0xff, bytes);
      }
      auto scaled = scaleBitmap(*source, c.toWidth, c.toHeight);
      ASSERT_TRUE(scaled);
      for (int y = 0; y < c.toHeight; ++y) {
        for (int x : {0, c.toWidth - 2, c.toWidth - 1}) {
          const std::uint8_t* p = scaled->row(y) + x * 4;
          ASSERT_NEAR(p[1], 160, 2) << x << "," << y << " in round " << round;
          ASSERT_NEAR(p[0], 0, 2) << x << "," << y << " in round " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mirovale

// Area averaging by whole factors: every target pixel is the rounded mean of its block, also
// where blocks are cut at the right and bottom edges, and rows may have padding. Conversion to
// YUV 4:2:0: every sample as the BT.601 studio-range formula gives it, in both byte orders.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/image/PixelReduction.h"
#include "platform/image/YuvConversion.h"

namespace mirovale {
namespace {

// Random bytes with a fixed seed, so a failing pixel comes back the same on every run; all four
// channels, alpha included, are averaged alike.
TEST(PixelReduction, EveryPixelIsTheRoundedMeanOfItsBlock) {
  struct Case {
    int width, height, factor;
  };
  std::mt19937 random(7);
  // 67 by 4 leaves a last block column three pixels wide (64 to 66) and 13 by 4 a last block row
  // one row high. 5 by 1 is a plain copy, and 1 x 1 by 4 is a block larger than the picture.
  for (Case c : {Case{40, 9, 2}, Case{67, 13, 4}, Case{10, 7, 3}, Case{33, 33, 16}, Case{5, 4, 1}, Case{1, 1, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " by " << c.factor);
    // Twelve random bytes after each source row, so a reducer stepping by width * 4 instead of the
    // stride would mix them into the means.
    const std::size_t stride = static_cast<std::size_t>(c.width) * 4 + 12;
    std::vector<std::uint8_t> source(stride * c.height);
    for (auto& b : source) b = static_cast<std::uint8_t>(random());
    const int w = reducedSide(c.width, c.factor), h = reducedSide(c.height, c.factor);
    const std::size_t targetStride = static_cast<std::size_t>(w) * 4 + 4;
    // The one spare byte run per target row keeps its 0xAB fill unless the reducer writes past the
    // row's last pixel.
    std::vector<std::uint8_t> target(targetStride * h, 0xAB);
    reducePixels(source.data(), stride, c.width, c.height, c.factor, target.data(), targetStride);
    for (int ty = 0; ty < h; ++ty) {
      for (int tx = 0; tx < w; ++tx) {
        for (int channel = 0; channel < 4; ++channel) {
          unsigned sum = 0, count = 0;
          for (int y = ty * c.factor; y < std::min(c.height, (ty + 1) * c.factor); ++y) {
            for (int x = tx * c.factor; x < std::min(c.width, (tx + 1) * c.factor); ++x, ++count) {
              sum += source[y * stride + x * 4 + channel];
            }
          }
          // Count is the number of pixels the clamped block really holds, and adding half of it
          // rounds to nearest: sum 5 over 2 pixels gives 3.
          ASSERT_EQ(target[ty * targetStride + tx * 4 + channel], (sum + count / 2) / count)
              << tx << "," << ty << " channel " << channel;
        }
      }
      EXPECT_EQ(target[ty * targetStride + w * 4], 0xAB) << "nothing is written past a row";
    }
  }
}

TEST(PixelReduction, FactorsKeepTheTargetCovered) {
  // At 4, 3840 x 2160 becomes 960 x 540, still covering 840 x 472; at 5 it would be 768 wide, too
  // narrow.
  EXPECT_EQ(reductionFactor(3840, 2160, 840, 472), 4);
  EXPECT_EQ(reductionFactor(1920, 1080, 840, 472), 2);
  EXPECT_EQ(reductionFactor(1440, 900, 840, 525), 1);
  EXPECT_EQ(reductionFactor(800, 600, 800, 600), 1);
  // 100000 / 16 is still far above 10, so 16 is the largest factor returned here; a zero target
  // gives 1.
  EXPECT_EQ(reductionFactor(100000, 100000, 10, 10), 16);
  EXPECT_EQ(reductionFactor(10, 10, 0, 0), 1);
}

TEST(YuvConversion, EverySampleFollowsTheFormulaInBothByteOrders) {
  std::mt19937 random(11);
  for (auto [width, height] : {std::pair{37, 9}, std::pair{16, 2}, std::pair{1, 1}, std::pair{8, 5}}) {
    for (bool blueFirst : {true, false}) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << (blueFirst ? " BGRX" : " RGBA"));
      const std::size_t stride = static_cast<std::size_t>(width) * 4 + 8;
      std::vector<std::uint8_t> pixels(stride * height);
      for (auto& b : pixels) b = static_cast<std::uint8_t>(random());
      // Pure colours at the corners of the range.
      pixels[0] = pixels[1] = pixels[2] = 255;
      if (width > 1) pixels[4] = pixels[5] = pixels[6] = 0;
      // Chroma planes round up, so width 37 gives 19 samples and the last holds a block one pixel
      // wide.
      const int cw = (width + 1) / 2, ch = (height + 1) / 2;
      std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height), u(cw * ch), v(cw * ch);
      convertToYuv420(pixels.data(), stride, width, height, blueFirst,
                      {y.data(), u.data(), v.data(), static_cast<std::size_t>(width), static_cast<std::size_t>(cw),
                       static_cast<std::size_t>(cw)});
      auto rgb = [&](int x, int row, int channel) {
        // Channel 0 is red, 1 green, 2 blue; red sits at byte 2 in BGRX and at byte 0 in RGBA.
        int index = channel == 1 ? 1 : (channel == 0) == blueFirst ? 2 : 0;
        return static_cast<int>(pixels[row * stride + x * 4 + index]);
      };
      for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
          int expected = ((66 * rgb(x, row, 0) + 129 * rgb(x, row, 1) + 25 * rgb(x, row, 2) + 128) >> 8) + 16;
          ASSERT_EQ(y[row * width + x], expected) << x << "," << row;
        }
      }
      for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
          int sum[3] = {0, 0, 0}, n = 0;
          for (int row = cy * 2; row < std::min(height, cy * 2 + 2); ++row) {
            for (int x = cx * 2; x < std::min(width, cx * 2 + 2); ++x, ++n) {
              for (int c = 0; c < 3; ++c) sum[c] += rgb(x, row, c);
            }
          }
          // Chroma is taken from the rounded mean colour of the 2 x 2 block, clamped at the edges,
          // not from the mean of each pixel's chroma.
          int r = (sum[0] + n / 2) / n, g = (sum[1] + n / 2) / n, b = (sum[2] + n / 2) / n;
          ASSERT_EQ(u[cy * cw + cx], ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128) << cx << "," << cy;
          ASSERT_EQ(v[cy * cw + cx], ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128) << cx << "," << cy;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mirovale

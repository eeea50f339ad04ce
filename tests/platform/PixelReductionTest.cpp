// Area averaging by whole factors: every target pixel is the rounded mean of its block, also
// where blocks are cut at the right and bottom edges, and rows may have padding.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/image/PixelReduction.h"

namespace mirovale {
namespace {

TEST(PixelReduction, EveryPixelIsTheRoundedMeanOfItsBlock) {
  struct Case {
    int width, height, factor;
  };
  // A fixed seed makes any failure repeat. The cases cover sides that the factor does not divide
  // (67 by 4, 10 by 3), a factor of 1, and a factor larger than the image.
  std::mt19937 random(7);
  for (Case c : {Case{40, 9, 2}, Case{67, 13, 4}, Case{10, 7, 3}, Case{33, 33, 16}, Case{5, 4, 1}, Case{1, 1, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " by " << c.factor);
    // The 12 spare bytes at the end of each source row and the 4 spare target bytes set to 0xAB
    // check that padding is skipped on read and never written.
    const std::size_t stride = static_cast<std::size_t>(c.width) * 4 + 12;
    std::vector<std::uint8_t> source(stride * c.height);
    for (auto& b : source) b = static_cast<std::uint8_t>(random());
    const int w = reducedSide(c.width, c.factor), h = reducedSide(c.height, c.factor);
    const std::size_t targetStride = static_cast<std::size_t>(w) * 4 + 4;
    std::vector<std::uint8_t> target(targetStride * h, 0xAB);
    reducePixels(source.data(), stride, c.width, c.height, c.factor, target.data(), targetStride);
    for (int ty = 0; ty < h; ++ty) {
      for (int tx = 0; tx < w; ++tx) {
        for (int channel = 0; channel < 4; ++channel) {
          unsigned sum = 0, count = 0;
          // The reference block is clipped at the right and bottom edges, so edge blocks average
          // fewer pixels; adding count / 2 rounds half up, as in a sum of 5 over 2 pixels giving
          // (5 + 1) / 2 = 3.
          for (int y = ty * c.factor; y < std::min(c.height, (ty + 1) * c.factor); ++y) {
            for (int x = tx * c.factor; x < std::min(c.width, (tx + 1) * c.factor); ++x, ++count) {
              sum += source[y * stride + x * 4 + channel];
            }
          }
          ASSERT_EQ(target[ty * targetStride + tx * 4 + channel], (sum + count / 2) / count)
              << tx << "," << ty << " channel " << channel;
        }
      }
      EXPECT_EQ(target[ty * targetStride + w * 4], 0xAB) << "nothing is written past a row";
    }
  }
}

TEST(PixelReduction, FactorsKeepTheTargetCovered) {
  // The factor keeps the reduced image at least as large as the target: 3840 / 4 = 960 and 2160 /
  // 4 = 540 cover 840 by 472, while 3840 / 5 = 768 would not.
  EXPECT_EQ(reductionFactor(3840, 2160, 840, 472), 4);
  EXPECT_EQ(reductionFactor(1920, 1080, 840, 472), 2);
  // Halving 1440 gives 720, which is below 840, so no reduction happens.
  EXPECT_EQ(reductionFactor(1440, 900, 840, 525), 1);
  EXPECT_EQ(reductionFactor(800, 600, 800, 600), 1);
  // Even though far larger factors would still cover the target, the answer is 16, and a target of
  // zero size gives 1.
  EXPECT_EQ(reductionFactor(100000, 100000, 10, 10), 16);
  EXPECT_EQ(reductionFactor(10, 10, 0, 0), 1);
}

}  // namespace
}  // namespace mirovale

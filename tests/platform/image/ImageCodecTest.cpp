// Image files: transparency survives the round trip, damaged data is refused.

#include <gtest/gtest.h>

#include <cstring>

#include "support/KnownScreen.h"

namespace mirovale::test {
namespace {

// A gradient whose alpha falls from opaque at the top to clear at the bottom, premultiplied.
std::unique_ptr<BitmapImage> translucent() {
  auto image = BitmapImage::create(64, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      unsigned a = 255 - y * 8;
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 4 * a / 255);
      p[1] = static_cast<std::uint8_t>(200 * a / 255);
      p[2] = static_cast<std::uint8_t>(y * 8 * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

TEST(ImageCodecs, TransparencySurvivesPngAndTiff) {
  auto image = translucent();
  for (auto type : {BitmapImageFileType::PNG, BitmapImageFileType::TIFF}) {
    auto data = image->representationUsingType(type, {});
    ASSERT_TRUE(data);
    auto back = BitmapImage::imageRepWithData(data->data(), data->size());
    ASSERT_TRUE(back);
    for (int y = 0; y < 32; y += 5) {
      for (int x = 0; x < 64; x += 7) EXPECT_TRUE(near(pixelAt(*back, x, y), pixelAt(*image, x, y), 2)) << x << "," << y;
    }
  }
}

TEST(ImageCodecs, DamagedOrUnknownDataIsRefused) {
  auto image = translucent();
  std::vector<ImageData> damaged = {{}, {'h', 'e', 'l', 'l', 'o'}};
  for (auto type : {BitmapImageFileType::PNG, BitmapImageFileType::JPEG, BitmapImageFileType::GIF,
                    BitmapImageFileType::TIFF}) {
    auto data = image->representationUsingType(type, {});
    ASSERT_TRUE(data);
    damaged.emplace_back(data->begin(), data->begin() + 24);
  }
  // A PNG header that claims a picture far larger than any screen.
  ImageData huge = *image->representationUsingType(BitmapImageFileType::PNG, {});
  const std::uint8_t side[4] = {0x00, 0x0f, 0xff, 0xff};
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  damaged.push_back(huge);
  for (const auto& data : damaged) EXPECT_FALSE(BitmapImage::imageRepWithData(data.data(), data.size())) << data.size();
}

}  // namespace
}  // namespace mirovale::test

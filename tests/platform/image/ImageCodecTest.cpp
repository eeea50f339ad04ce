// Image files: transparency survives the round trip, large pictures encoded in pieces side by
// side are standard files that another decoder reads alike, damaged data is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/Files.h"
#include "support/KnownScreen.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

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

// The picture as the ffmpeg program decodes the file: red, green, blue, alpha bytes.
std::string decodedElsewhere(const ImageData& data, const char* extension) {
  std::string folder = makeTempFolder();
  std::string path = folder + "/picture" + extension;
  writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  auto raw = runProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  removeTree(folder);
  return raw.value_or("");
}

TEST(ImageCodecs, LargePicturesEncodedInPiecesAreStandardFiles) {
  // Tall enough for several pieces on any machine with more than one processor: a smooth
  // picture with some grain, different in every row, opaque or with alpha.
  const int width = 333, height = 1111;
  std::mt19937 random(3);
  for (bool opaque : {true, false}) {
    auto image = BitmapImage::create(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = image->row(y) + x * 4;
        unsigned a = opaque ? 255 : 128 + (x + y) % 128;
        p[0] = static_cast<std::uint8_t>((x * 255 / width) * a / 255);
        p[1] = static_cast<std::uint8_t>((y * 255 / height) * a / 255);
        p[2] = static_cast<std::uint8_t>((128 + random() % 8) * a / 255);
        p[3] = static_cast<std::uint8_t>(a);
      }
    }
    for (auto type : {BitmapImageFileType::PNG, BitmapImageFileType::JPEG}) {
      if (!opaque && type == BitmapImageFileType::JPEG) continue;
      SCOPED_TRACE(::testing::Message() << (type == BitmapImageFileType::PNG ? "PNG" : "JPEG") << " opaque " << opaque);
      auto data = image->representationUsingType(type, ImageProperties{0.9});
      ASSERT_TRUE(data);
      auto back = BitmapImage::imageRepWithData(data->data(), data->size());
      ASSERT_TRUE(back);
      ASSERT_EQ(back->pixelsWide(), width);
      ASSERT_EQ(back->pixelsHigh(), height);
      std::string other = decodedElsewhere(*data, type == BitmapImageFileType::PNG ? ".png" : ".jpg");
      ASSERT_EQ(other.size(), image->byteCount()) << "another decoder reads the whole picture";
      int tolerance = type == BitmapImageFileType::PNG ? (opaque ? 0 : 2) : 12;
      for (int y = 0; y < height; y += 3) {
        for (int x = 0; x < width; x += 5) {
          Rgba original = pixelAt(*image, x, y);
          ASSERT_TRUE(near(pixelAt(*back, x, y), original, tolerance)) << x << "," << y;
          const auto* q = reinterpret_cast<const std::uint8_t*>(other.data()) + (std::size_t(y) * width + x) * 4;
          Rgba seen{q[0], q[1], q[2], q[3]};
          if (!opaque) {
            // Straight alpha as the file keeps it, premultiplied for the comparison.
            for (int c = 0; c < 3; ++c) seen[c] = static_cast<std::uint8_t>((seen[c] * q[3] + 127) / 255);
          }
          ASSERT_TRUE(near(seen, original, tolerance + 2)) << "elsewhere " << x << "," << y;
        }
      }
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

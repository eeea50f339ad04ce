// A stop asked of picture work between rows: each decoder, the PNG encoder and libpng's row check
// of a PNG ask for it as they go, give up with nothing once it says stop, and come out exactly as
// without it when it never does.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/image/ImageCodecs.h"
#include "platform/image/ImageStop.h"
#include "support/Pictures.h"

namespace mirovale::test {
namespace {

// The work's result as bytes: a file encoded, or a picture's pixels with its size; nothing when
// the work gave up.
using Result = std::optional<std::string>;

Result pixelsOf(const std::unique_ptr<BitmapImage>& image) {
  if (!image) return std::nullopt;
  return std::to_string(image->pixelsWide()) + "x" + std::to_string(image->pixelsHigh()) + ":" +
         std::string(reinterpret_cast<const char*>(image->bitmapData()), image->byteCount());
}

Result decode(const std::string& file) {
  return pixelsOf(BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
}

// Runs the work with a check that says stop from its `stopAt`th ask on (0: never); the number of
// asks.
Result runChecked(const std::function<Result()>& work, int stopAt, int* asks) {
  std::atomic<int> asked{0};
  Result result;
  {
    codec::StopScope scope([&] { return ++asked >= stopAt && stopAt > 0; });
    result = work();
  }
  *asks = asked;
  return result;
}

TEST(ImageStop, DecodersAndThePngEncoderStopBetweenRowsAndAreUnchangedOtherwise) {
  // Opaque and varied in every row; the BMP larger than the pieces its loader is handed.
  auto picture = gradient(1400, 1100);
  struct Case {
    const char* name;
    std::function<Result()> work;
  };
  const std::string jpeg = encoded(*picture, BitmapImageFileType::JPEG), gif = encoded(*picture, BitmapImageFileType::GIF),
                    tiff = tiffData(picture), bmp = bmpFileOf(*picture), pngFile = pngData(picture);
  ASSERT_GT(bmp.size(), size_t{4} << 20);
  const Case cases[] = {
      {"JPEG", [&] { return decode(jpeg); }},
      {"GIF", [&] { return decode(gif); }},
      {"TIFF", [&] { return decode(tiff); }},
      {"BMP", [&] { return decode(bmp); }},
      {"PNG encoder",
       [&]() -> Result {
         auto png = picture->representationUsingType(BitmapImageFileType::PNG, {});
         if (!png) return std::nullopt;
         return std::string(png->begin(), png->end());
       }},
      // The check a pasted PNG goes through when the quick check cannot vouch for it (16 bits a
      // sample, interlaced); it reads any PNG alike, a row at a time.
      {"PNG row check",
       [&]() -> Result {
         const auto* data = reinterpret_cast<const std::uint8_t*>(pngFile.data());
         return codec::checkPngRows(data, pngFile.size()) ? Result("whole") : std::nullopt;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result plain = c.work();
    ASSERT_TRUE(plain);
    int asks = 0;
    // Compared without printing megabytes.
    EXPECT_TRUE(runChecked(c.work, 0, &asks) == plain);
    // Asked all along the rows, at least once a row of this picture (a TIFF's strips, the BMP's
    // pieces, the PNG encoder's rows before its deflate, the row check's rows), not once at the
    // start or only at the end: a stop never waits for the rest of the rows.
    EXPECT_GE(asks, picture->pixelsHigh());
    int stoppedAsks = 0;
    EXPECT_FALSE(runChecked(c.work, asks / 2, &stoppedAsks));
  }
  // Without a scope nothing is stopped, and a scope ended leaves none behind.
  EXPECT_FALSE(codec::stopAsked());
}

}  // namespace
}  // namespace mirovale::test

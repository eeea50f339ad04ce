// Still screenshots: both read paths on both screen sources, the encoded file types and sizes,
// crops and resizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "helper/capture/ScreenShot.h"
#include "helper/capture/SharedGLContext.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"

namespace mirovale::test {
namespace {

// The scope covers only creation; callers set it again around their calls. Returns nullptr when no
// GL context can be made.
std::unique_ptr<ScreenShot> makeScreenShot(KnownScreen& screen, bool lion) {
  LionScope scope(lion);
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  if (!createGLContext(*screen.platform().openGL, format, context)) return nullptr;
  return ScreenShot::create(screen.platform(), context, KnownScreen::kWidth, KnownScreen::kHeight);
}

// Turns a missing encoding into nullptr too, so one ASSERT_TRUE covers both a failed encode and a
// failed decode.
std::unique_ptr<BitmapImage> decode(const std::optional<ImageData>& data) {
  return data ? BitmapImage::imageRepWithData(data->data(), data->size()) : nullptr;
}

// Samples every ninth column of every seventh row of the window, placed at left and top in the
// image; ASSERT_EQ stops at the first mismatch.
void expectKnownWindow(const BitmapImage& image, int left, int top) {
  const auto& w = KnownScreen::kWindow;
  for (int y = 0; y < w.height; y += 7) {
    for (int x = 0; x < w.width; x += 9) {
      ASSERT_EQ(pixelAt(image, left + x, top + y), KnownScreen::windowPixel(x, y)) << x << "," << y;
    }
  }
}

class ReadPaths : public ::testing::TestWithParam<ScreenSource> {};

TEST_P(ReadPaths, BothGiveTheSameGrabDataAndCrop) {
  KnownScreen screen(GetParam());
  if (!screen.skipReason().empty()) GTEST_SKIP() << screen.skipReason();
  const auto& w = KnownScreen::kWindow;
  // Indexed by the bool: slot 0 holds the path with the flag off, slot 1 with it on.
  std::unique_ptr<BitmapImage> shots[2];
  std::unique_ptr<BitmapImage> crops[2];
  for (bool lion : {false, true}) {
    SCOPED_TRACE(lion ? "from 10.7" : "before 10.7");
    auto snapper = makeScreenShot(screen, lion);
    ASSERT_TRUE(snapper && snapper->hasFrame());
    // Set again for the calls, since makeScreenShot's own scope ended when it returned.
    LionScope scope(lion);
    shots[lion] = snapper->takeShot();
    ASSERT_TRUE(shots[lion]);
    ASSERT_EQ(shots[lion]->pixelsWide(), KnownScreen::kWidth);
    ASSERT_EQ(shots[lion]->pixelsHigh(), KnownScreen::kHeight);
    expectKnownWindow(*shots[lion], w.x, w.y);
    // Cropped to exactly the window, so the window must then appear at the crop's origin.
    crops[lion] = decode(snapper->imageDataWithFileType(BitmapImageFileType::PNG,
                                                        Rect{double(w.x), double(w.y), double(w.width), double(w.height)}));
    ASSERT_TRUE(crops[lion]);
    ASSERT_EQ(crops[lion]->pixelsWide(), w.width);
    ASSERT_EQ(crops[lion]->pixelsHigh(), w.height);
    expectKnownWindow(*crops[lion], 0, 0);
  }
  // Both paths must give byte-for-byte identical full shots and crops.
  EXPECT_EQ(0, std::memcmp(shots[0]->bitmapData(), shots[1]->bitmapData(), shots[0]->byteCount()));
  EXPECT_EQ(0, std::memcmp(crops[0]->bitmapData(), crops[1]->bitmapData(), crops[0]->byteCount()));
}

INSTANTIATE_TEST_SUITE_P(Sources, ReadPaths, ::testing::Values(ScreenSource::Synthetic, ScreenSource::Xvfb),
                         [](const auto& info) { return std::string(sourceName(info.param)); });

// The size check comes first, so short data is never read past its end.
bool startsWith(const ImageData& data, const char* magic, std::size_t n) {
  return data.size() >= n && std::memcmp(data.data(), magic, n) == 0;
}

TEST(ScreenShot, FileTypesComeOutAsTheirFilesAtTheRequestedSizes) {
  KnownScreen screen(ScreenSource::Synthetic);
  auto snapper = makeScreenShot(screen, true);
  LionScope lion(true);
  struct Type {
    BitmapImageFileType type;
    const char* magic;
    std::size_t magicSize;
    int tolerance;  // of the colours after the round trip
  };
  const Type types[] = {{BitmapImageFileType::PNG, "\x89PNG\r\n\x1a\n", 8, 0},
                        {BitmapImageFileType::JPEG, "\xff\xd8\xff", 3, 40},
                        {BitmapImageFileType::GIF, "GIF8", 4, 60},
                        {BitmapImageFileType::TIFF, "II*\0", 4, 0}};
  const std::optional<Size> sizes[] = {std::nullopt, Size{709, 443}, Size{102, 76}};
  for (const Type& t : types) {
    for (const auto& size : sizes) {
      // The full-size case shows as width 0.
      SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(t.type) << " width " << (size ? size->width : 0));
      auto data = snapper->imageDataWithFileType(t.type, size);
      ASSERT_TRUE(data);
      EXPECT_TRUE(startsWith(*data, t.magic, t.magicSize));
      auto image = decode(data);
      ASSERT_TRUE(image);
      int width = size ? int(size->width) : KnownScreen::kWidth;
      int height = size ? int(size->height) : KnownScreen::kHeight;
      ASSERT_EQ(image->pixelsWide(), width);
      ASSERT_EQ(image->pixelsHigh(), height);
      // The middles of the window's red and blue halves, scaled with the picture.
      double sx = double(width) / KnownScreen::kWidth, sy = double(height) / KnownScreen::kHeight;
      // A resized picture blends colours, so it gets at least 40 of tolerance; PNG and TIFF are
      // exact only at full size.
      int tolerance = size ? std::max(t.tolerance, 40) : t.tolerance;
      EXPECT_TRUE(near(pixelAt(*image, int(200 * sx), int(90 * sy)), KnownScreen::kRed, tolerance));
      EXPECT_TRUE(near(pixelAt(*image, int(200 * sx), int(150 * sy)), KnownScreen::kBlue, tolerance));
    }
  }
}

// The first quantisation value of a JPEG file: 16 at quality 50, 3 at quality 90.
int firstQuantisationValue(const ImageData& jpeg) {
  // Searches past the start marker for the pair 0xff 0xdb and returns the byte five past it, after
  // the two marker bytes, two length bytes and a table byte; -1 when no such pair occurs. i + 5 <
  // size keeps that read in range.
  for (std::size_t i = 2; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xdb) return jpeg[i + 5];
  }
  return -1;
}

TEST(ScreenShot, EveryEncodingCarriesCompressionFactorHalf) {
  KnownScreen screen(ScreenSource::Synthetic);
  auto snapper = makeScreenShot(screen, true);
  LionScope lion(true);
  auto full = snapper->imageDataWithFileType(BitmapImageFileType::JPEG, std::nullopt);
  auto resized = snapper->imageDataWithFileType(BitmapImageFileType::JPEG, Size{320, 200});
  auto cropped = snapper->imageDataWithFileType(BitmapImageFileType::JPEG, Rect{10, 10, 300, 200});
  ASSERT_TRUE(full && resized && cropped);
  EXPECT_EQ(firstQuantisationValue(*full), 16);
  EXPECT_EQ(firstQuantisationValue(*resized), 16);
  EXPECT_EQ(firstQuantisationValue(*cropped), 16);
  auto shot = snapper->takeShot();
  // An explicit quality of 0.9 gives a finer table than the default of the three encodings above.
  auto finer = ScreenShot::resizeBitmap(shot.get(), BitmapImageFileType::JPEG, Size{320, 200}, ImageProperties{0.9});
  ASSERT_TRUE(finer);
  EXPECT_EQ(firstQuantisationValue(*finer), 3);
}

TEST(ScreenShot, CropsAreAtTheirPlaceAndNeverLargerThanTheScreen) {
  KnownScreen screen(ScreenSource::Synthetic);
  auto snapper = makeScreenShot(screen, true);
  LionScope lion(true);
  // Fully transparent, the colour of any part of a crop outside the screen.
  const Rgba clear{0, 0, 0, 0};
  auto at = [](int x, int y) { return SimWindowListImage::syntheticPixel(x, y); };
  struct Probe {
    int x, y;
    Rgba colour;
  };
  struct Case {
    Rect rect;
    int width, height;
    std::vector<Probe> probes;
  };
  // In the third case the screen ends at 1023,767, so image pixel 23,67 is the last on it and 24,0
  // and 0,68 are already off it; in the fourth, screen 0,0 lands at 50,50.
  const Case cases[] = {
      {{0, 0, 50, 40}, 50, 40, {{0, 0, at(0, 0)}, {49, 39, at(49, 39)}}},
      {{600, 500, 30, 20}, 30, 20, {{0, 0, at(600, 500)}, {29, 19, at(629, 519)}}},
      // Past the bottom-right edge: full size, the part off the screen transparent.
      {{1000, 700, 100, 100}, 100, 100, {{0, 0, at(1000, 700)}, {23, 67, at(1023, 767)}, {24, 0, clear}, {0, 68, clear}}},
      {{-50, -50, 100, 100}, 100, 100, {{50, 50, at(0, 0)}, {10, 10, clear}, {99, 10, clear}}},
      // A huge size is bounded to the screen's.
      {{10, 10, 1e12, 1e12}, KnownScreen::kWidth, KnownScreen::kHeight, {{0, 0, at(10, 10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width);
    auto image = decode(snapper->imageDataWithFileType(BitmapImageFileType::PNG, c.rect));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelsWide(), c.width);
    EXPECT_EQ(image->pixelsHigh(), c.height);
    for (const Probe& p : c.probes) EXPECT_EQ(pixelAt(*image, p.x, p.y), p.colour) << p.x << "," << p.y;
  }
  LogCapture log;
  // Negative, zero, NaN and infinite sizes are each refused, each with one warning.
  for (Rect empty : {Rect{0, 0, -5, 10}, Rect{0, 0, 0, 0}, Rect{NAN, 0, 10, 10}, Rect{0, 0, 10, INFINITY}}) {
    EXPECT_FALSE(snapper->imageDataWithFileType(BitmapImageFileType::PNG, empty));
  }
  EXPECT_EQ(log.count('W', "Crop rectangle"), 4);
}

TEST(ScreenShot, ResizeStretchesThePictureToTheTarget) {
  // Left half red, right half blue, four bytes per pixel.
  auto source = BitmapImage::create(100, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      Rgba c = x < 50 ? KnownScreen::kRed : KnownScreen::kBlue;
      std::memcpy(source->row(y) + x * 4, c.data(), 4);
    }
  }
  // Stretched to 40x200: columns 3 and 36 stay well inside their halves, so only 2 of tolerance is
  // allowed.
  auto image = decode(ScreenShot::resizeBitmap(source.get(), BitmapImageFileType::PNG, Size{40, 200}, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelsWide(), 40);
  EXPECT_EQ(image->pixelsHigh(), 200);
  for (int y : {0, 100, 199}) {
    EXPECT_TRUE(near(pixelAt(*image, 3, y), KnownScreen::kRed, 2));
    EXPECT_TRUE(near(pixelAt(*image, 36, y), KnownScreen::kBlue, 2));
  }
  // A null source, a zero width and BMP as the type each give nothing.
  EXPECT_FALSE(ScreenShot::resizeBitmap(nullptr, BitmapImageFileType::PNG, Size{40, 40}, {}));
  EXPECT_FALSE(ScreenShot::resizeBitmap(source.get(), BitmapImageFileType::PNG, Size{0, 40}, {}));
  EXPECT_FALSE(ScreenShot::resizeBitmap(source.get(), BitmapImageFileType::BMP, Size{40, 40}, {}));
}

TEST(ScreenShot, WithoutAFrameOrAScreenEveryShotAnswersNothing) {
  KnownScreen screen(ScreenSource::Synthetic);
  // Made without a GL context, so it has no frame.
  auto frameless = ScreenShot::create(screen.platform(), nullptr, KnownScreen::kWidth, KnownScreen::kHeight);
  ASSERT_TRUE(frameless);
  EXPECT_FALSE(frameless->hasFrame());
  auto unreadable = makeScreenShot(screen, true);
  // This one has a frame but cannot read the screen.
  screen.synthetic()->setReadable(false);
  LionScope lion(true);
  for (ScreenShot* s : {frameless.get(), unreadable.get()}) {
    LogCapture log;
    EXPECT_FALSE(s->takeShot());
    EXPECT_FALSE(s->imageDataWithFileType(BitmapImageFileType::PNG, std::nullopt));
    EXPECT_FALSE(s->imageDataWithFileType(BitmapImageFileType::PNG, Rect{0, 0, 10, 10}));
    // Only one of the three failed calls logs this error for each snapper.
    EXPECT_EQ(log.count('E', "Failed to take shot"), 1);
  }
}

}  // namespace
}  // namespace mirovale::test

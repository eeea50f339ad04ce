// What every screen source promises: the display's size, images cut to the display, pixels in
// red, green, blue, alpha order with the top row first; pictures with the same pixels in the
// source's own layout.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/X11WindowListImage.h"
#include "support/KnownScreen.h"

namespace mirovale::test {
namespace {

// Each test runs once per screen source. KnownScreen builds that source showing a known window.
class WindowListImageContract : public ::testing::TestWithParam<ScreenSource> {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<KnownScreen>(GetParam());
    // A source whose skip reason is not empty skips the test instead of failing it.
    if (!screen_->skipReason().empty()) GTEST_SKIP() << screen_->skipReason();
  }
  WindowListImage& source() { return *screen_->platform().windowListImage; }
  std::unique_ptr<KnownScreen> screen_;
};

// Rows may be padded, so a pixel is found from row(y) plus four bytes per pixel, read in red,
// green, blue, alpha order.
Rgba imagePixel(const ScreenImage& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_P(WindowListImageContract, ImagesAreCutToTheDisplayAndShowItTopRowFirst) {
  EXPECT_EQ(source().displayBounds(), (Rect{0, 0, KnownScreen::kWidth, KnownScreen::kHeight}));

  auto whole = source().createImage(source().displayBounds());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, KnownScreen::kWidth);
  EXPECT_EQ(whole->height, KnownScreen::kHeight);
  // Rows may be longer than four bytes a pixel, which is why pixels are always read through row()
  // and never by width.
  EXPECT_GE(whole->bytesPerRow, std::size_t{KnownScreen::kWidth} * 4);
  const auto& w = KnownScreen::kWindow;
  EXPECT_EQ(imagePixel(*whole, w.x, w.y), KnownScreen::kGreenColour);
  EXPECT_EQ(imagePixel(*whole, w.x + 50, w.y + 5), KnownScreen::kRed);
  EXPECT_EQ(imagePixel(*whole, w.x + 50, w.y + w.height - 1), KnownScreen::kBlue);

  // A rectangle reaching past the bottom-right corner is cut there, keeping its origin.
  auto corner = source().createImage(Rect{w.x + 150.0, w.y + 100.0, 5000, 5000});
  ASSERT_TRUE(corner);
  // The size is what remains of the display from the origin: the width less (w.x + 150), the
  // height less (w.y + 100).
  EXPECT_EQ(corner->width, KnownScreen::kWidth - (w.x + 150));
  EXPECT_EQ(corner->height, KnownScreen::kHeight - (w.y + 100));
  EXPECT_EQ(imagePixel(*corner, 0, 0), KnownScreen::kBlue);
  EXPECT_EQ(imagePixel(*corner, 49, 19), KnownScreen::kBlue);

  if (GetParam() == ScreenSource::Xvfb) {
    // Only the Xvfb source is checked for shared-memory reads. The cast relies on that parameter
    // giving an X11WindowListImage.
    EXPECT_TRUE(static_cast<X11WindowListImage&>(source()).sharedMemory()) << "read without MIT-SHM";
  }

  // Rectangles wholly off the display, of zero width, or with a NaN size give no image.
  for (Rect outside : {Rect{-500, 0, 100, 100}, Rect{0, 800, 10, 10}, Rect{10, 10, 0, 5}, Rect{0, 0, NAN, 5}}) {
    EXPECT_FALSE(source().createImage(outside)) << outside.x << "," << outside.y;
  }
}

// A picture's pixel in red, green, blue, alpha order, whatever its layout.
Rgba picturePixel(const ScreenImage& picture, int x, int y) {
  const std::uint8_t* p = picture.row(y) + x * 4;
  // A BGRX picture keeps blue first and leaves one byte unused, so red and blue are swapped back
  // and alpha is taken as 255.
  if (picture.layout == PixelLayout::BGRX) return {p[2], p[1], p[0], 255};
  return {p[0], p[1], p[2], p[3]};
}

TEST_P(WindowListImageContract, PicturesHoldTheImagesPixelsInTheirOwnLayoutForAsLongAsTheyAreHeld) {
  Rect bounds = source().displayBounds();
  auto image = source().createImage(bounds);
  auto picture = source().createPicture(bounds);
  ASSERT_TRUE(image && picture);
  ASSERT_EQ(picture->width, image->width);
  ASSERT_EQ(picture->height, image->height);
  EXPECT_GE(picture->bytesPerRow, std::size_t{KnownScreen::kWidth} * 4);
  if (GetParam() == ScreenSource::Xvfb) {
    EXPECT_EQ(picture->layout, PixelLayout::BGRX) << "a 24-bit screen is handed out as the server keeps it";
  }
  // Counts the pixels of a held picture that differ from the full image, comparing them in RGBA
  // whatever the picture's layout.
  auto differing = [&](const ScreenImage& held) {
    int count = 0;
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) count += picturePixel(held, x, y) != imagePixel(*image, x, y);
    }
    return count;
  };
  EXPECT_EQ(differing(*picture), 0);

  // Reads while a picture is held go elsewhere: the corner would show at its top-left.
  const auto& w = KnownScreen::kWindow;
  auto corner = source().createPicture(Rect{w.x + 150.0, w.y + 100.0, 5000, 5000});
  // Reads made while the first picture is held must not reuse its memory. The corner picture must
  // start at the corner's own origin.
  auto still = source().createImage(Rect{0, 0, 10, 10});
  ASSERT_TRUE(corner && still);
  EXPECT_EQ(picturePixel(*corner, 0, 0), KnownScreen::kBlue);
  EXPECT_EQ(differing(*picture), 0) << "a later read wrote into a held picture";

  // Pictures given back are read into again, and pictures outlive their source.
  picture.reset();
  corner.reset();
  // Once both pictures are released, four fresh pictures in a row must each read the display
  // again.
  for (int i = 0; i < 4; ++i) {
    picture = source().createPicture(bounds);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picturePixel(*picture, w.x, w.y), KnownScreen::kGreenColour) << i;
  }
  if (GetParam() == ScreenSource::Xvfb) {
    std::string why;
    // A second source on the same display is released before the picture taken from it, and the
    // picture must keep its pixels.
    auto own = X11WindowListImage::create(&why, screen_->display());
    ASSERT_TRUE(own) << why;
    auto kept = own->createPicture(bounds);
    ASSERT_TRUE(kept);
    own.reset();
    EXPECT_EQ(differing(*kept), 0);
  }
}

// Each test name ends in the source's name as given by sourceName.
INSTANTIATE_TEST_SUITE_P(Sources, WindowListImageContract,
                         ::testing::Values(ScreenSource::Synthetic, ScreenSource::Xvfb),
                         [](const auto& info) { return std::string(sourceName(info.param)); });

TEST(SyntheticScreen, PaddedRowsAndAnUnreadableScreen) {
  // A 64 by 32 synthetic screen with 12 bytes of padding per row, so a cut 20 pixels wide has 20 *
  // 4 + 12 = 92 bytes a row.
  SimWindowListImage screen(64, 32);
  screen.setRowPadding(12);
  auto image = screen.createImage(Rect{10, 5, 20, 4});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bytesPerRow, 20u * 4 + 12);
  // Pixel (3, 2) of a cut at (10, 5) is the screen's pixel at (13, 7).
  EXPECT_EQ(imagePixel(*image, 3, 2), SimWindowListImage::syntheticPixel(13, 7));
  // An unreadable screen gives no image, even for its full bounds.
  screen.setReadable(false);
  EXPECT_FALSE(screen.createImage(Rect{0, 0, 64, 32}));
}

}  // namespace
}  // namespace mirovale::test

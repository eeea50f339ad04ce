/*
 * Builds a platform whose one 1024×768 screen shows a known window, either painted into a
 * simulated window-list image or shown as a real window on a private Xvfb server. If the Xvfb
 * server or the window cannot be brought up, skipReason_ is set instead.
 */
#include "support/KnownScreen.h"

#include <cstdlib>
#include <vector>

#include "platform/linux/X11WindowListImage.h"
#include "platform/sim/SimScreens.h"

namespace mirovale::test {

Rgba KnownScreen::windowPixel(int x, int y) {
  // The green block takes precedence over the halves: (5,5) is green, (50,30) red, and (50,90)
  // blue, because 90 is not below 120/2 = 60.
  if (x < kGreen.width && y < kGreen.height) return kGreenColour;
  return y < kWindow.height / 2 ? kRed : kBlue;
}

bool near(const Rgba& a, const Rgba& b, int tolerance) {
  for (int i = 0; i < 4; ++i) {
    // The casts to int keep the difference signed, so 0 against 255 gives 255 rather than
    // wrapping.
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  }
  return true;
}

KnownScreen::KnownScreen(ScreenSource source) {
  platform_ = std::make_unique<SimPlatform>(MainBundle(MV_APP_DIR));
  platform_->screens = std::make_unique<SimScreens>(std::vector<Rect>{Rect{0, 0, kWidth, kHeight}});
  if (source == ScreenSource::Synthetic) {
    auto screen = std::make_unique<SimWindowListImage>(kWidth, kHeight);
    synthetic_ = screen.get();
    for (int y = 0; y < kWindow.height; ++y) {
      // Each window pixel is filled as a 1×1 rectangle, offset by the window's place on the
      // screen.
      for (int x = 0; x < kWindow.width; ++x) screen->fill({kWindow.x + x, kWindow.y + y, 1, 1}, windowPixel(x, y));
    }
    // The previous OpenGL is dropped before its window-list image is replaced, and it is rebuilt
    // on the new image at the end.
    platform_->openGL.reset();
    platform_->windowListImage = std::move(screen);
  } else {
    server_ = std::make_unique<Xvfb>(kWidth, kHeight);
    if (!server_->available()) {
      skipReason_ = "Xvfb cannot start: " + server_->reason();
      return;
    }
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWindow.width) * kWindow.height * 4);
    for (int y = 0; y < kWindow.height; ++y) {
      for (int x = 0; x < kWindow.width; ++x) {
        Rgba p = windowPixel(x, y);
        // Row-major RGBA, so pixel (x, y) starts at byte (y·200 + x)·4.
        std::copy(p.begin(), p.end(), picture.begin() + (static_cast<std::size_t>(y) * kWindow.width + x) * 4);
      }
    }
    window_ = TestWindow::show(server_->display(), kWindow.x, kWindow.y, kWindow.width, kWindow.height, picture);
    std::string why;
    auto screen = X11WindowListImage::create(&why, server_->display());
    if (!window_ || !screen) {
      skipReason_ = "cannot reach " + server_->display() + ": " + why;
      return;
    }
    platform_->openGL.reset();
    platform_->windowListImage = std::move(screen);
  }
  platform_->openGL = std::make_unique<SimOpenGL>(*platform_->windowListImage);
}

}  // namespace mirovale::test

#pragma once
// Screen pixels: the image of every window on the screen within a rectangle, composited as the
// user sees it (the window-list image).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Geometry.h"
#include "platform/image/PixelMemory.h"

namespace mirovale {

// The memory order of a pixel's 4 bytes.
enum class PixelLayout : std::uint8_t {
  RGBA,  // red, green, blue, alpha (not premultiplied)
  BGRX,  // blue, green, red, a byte of no meaning: opaque
};

// A screen image: pixels of 4 bytes in `layout`, the first row being the top of the image. Rows
// lie bytesPerRow apart, which may be more than width × 4. The pixels are the image's while it
// holds them; they may be memory the screen source reads into again afterwards, so an image is
// best dropped once it has been used.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  PixelLayout layout = PixelLayout::RGBA;
  std::shared_ptr<std::uint8_t[]> data;

  const std::uint8_t* row(int y) const { return data.get() + static_cast<std::size_t>(y) * bytesPerRow; }
  std::uint8_t* row(int y) { return data.get() + static_cast<std::size_t>(y) * bytesPerRow; }
};

// A rectangle of whole display pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The part of a rectangle (display pixels, edges rounded to whole pixels) that lies on a display
// of that size; nothing when none does or the rectangle is not a number.
std::optional<PixelRect> clipToDisplay(const Rect& rect, int displayWidth, int displayHeight);

class WindowListImage {
 public:
  virtual ~WindowListImage() = default;
  // The main display's rectangle in pixels, origin at its top-left corner; zero when there is
  // no display. Any thread.
  virtual Rect displayBounds() const = 0;
  // The screen within the rectangle (display pixels, origin top-left, y down), cut to the
  // display, in RGBA; nothing when the rectangle misses the display or the screen cannot be
  // read. Any thread.
  virtual std::optional<ScreenImage> createImage(const Rect& rect) = 0;
  // The same pixels in the layout the screen keeps them in, which may be another than RGBA: for
  // a reader that converts them anyway (the movie encoder), this spares converting them twice.
  // Any thread.
  virtual std::optional<ScreenImage> createPicture(const Rect& rect) = 0;
};

}  // namespace mirovale

/*
 * A synthetic screen behind a mutex: setScreenSize fills a top-row-first RGBA buffer with
 * position-coded pixels, fill paints clipped rectangles into it, and createImage copies a clipped
 * area out with optional row padding. Every member takes the lock, so tests may change the screen
 * from any thread while images are read.
 */
#include "platform/sim/SimWindowListImage.h"

#include <cstring>

namespace mirovale {

SimWindowListImage::SimWindowListImage(int width, int height) { setScreenSize(width, height); }

SimWindowListImage::Rgba SimWindowListImage::syntheticPixel(int x, int y) {
  // For x=300 (0x12C), y=10: red 0x2C, green 10, blue (1<<4)|0 = 0x10.
  return {static_cast<std::uint8_t>(x & 0xff), static_cast<std::uint8_t>(y & 0xff),
          static_cast<std::uint8_t>(((x >> 8) & 0xf) << 4 | ((y >> 8) & 0xf)), 255};
}

void SimWindowListImage::setScreenSize(int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A non-positive width or height gives a 0 by 0 screen.
  width_ = width > 0 && height > 0 ? width : 0;
  height_ = width > 0 && height > 0 ? height : 0;
  pixels_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Rgba p = syntheticPixel(x, y);
      std::memcpy(&pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4], p.data(), 4);
    }
  }
}

void SimWindowListImage::fill(const PixelRect& area, Rgba colour) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clipped to the screen; an area wholly off it paints nothing.
  auto clipped = clipToDisplay(Rect{double(area.x), double(area.y), double(area.width), double(area.height)},
                               width_, height_);
  if (!clipped) return;
  for (int y = clipped->y; y < clipped->y + clipped->height; ++y) {
    for (int x = clipped->x; x < clipped->x + clipped->width; ++x) {
      std::memcpy(&pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4], colour.data(), 4);
    }
  }
}

void SimWindowListImage::setRowPadding(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  rowPadding_ = bytes;
}

void SimWindowListImage::setReadable(bool readable) {
  std::lock_guard<std::mutex> lock(mutex_);
  readable_ = readable;
}

int SimWindowListImage::imagesMade() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return imagesMade_;
}

Rect SimWindowListImage::displayBounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Rect{0, 0, double(width_), double(height_)};
}

std::optional<ScreenImage> SimWindowListImage::createImage(const Rect& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!readable_) return std::nullopt;
  auto area = clipToDisplay(rect, width_, height_);
  if (!area) return std::nullopt;
  ScreenImage image;
  image.width = area->width;
  image.height = area->height;
  // Width 100 with 8 bytes of padding gives 408 bytes per row.
  image.bytesPerRow = static_cast<std::size_t>(area->width) * 4 + rowPadding_;
  image.data = allocatePixels(image.bytesPerRow * image.height);
  // A failed allocation answers nothing and is not counted.
  if (!image.data) return std::nullopt;
  for (int y = 0; y < image.height; ++y) {
    // Source offset: row area->y + y of the screen, starting at column area->x.
    const std::uint8_t* from = &pixels_[(static_cast<std::size_t>(area->y + y) * width_ + area->x) * 4];
    std::uint8_t* to = image.row(y);
    std::memcpy(to, from, static_cast<std::size_t>(area->width) * 4);
    // Padding holds a marker, so a reader that takes it for pixels shows it.
    std::memset(to + static_cast<std::size_t>(area->width) * 4, 0xAB, rowPadding_);
  }
  // Only images actually handed out are counted.
  ++imagesMade_;
  return image;
}

std::optional<ScreenImage> SimWindowListImage::createPicture(const Rect& rect) { return createImage(rect); }

}  // namespace mirovale

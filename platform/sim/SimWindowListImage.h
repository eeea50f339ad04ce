#pragma once
// A synthetic screen of known content. Every pixel tells where it is: red is the low byte of x,
// green the low byte of y, blue the high nibbles of x (upper half) and y (lower half), alpha
// 255. Tests can paint rectangles onto it, pad the rows of the images it hands out, or make it
// unreadable.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/WindowListImage.h"

namespace mirovale {

class SimWindowListImage : public WindowListImage {
 public:
  using Rgba = std::array<std::uint8_t, 4>;

  explicit SimWindowListImage(int width = 1440, int height = 900);

  // The synthetic content of a pixel of an unpainted screen.
  static Rgba syntheticPixel(int x, int y);

  Rect displayBounds() const override;
  std::optional<ScreenImage> createImage(const Rect& rect) override;
  // The synthetic screen keeps RGBA: the same as createImage.
  std::optional<ScreenImage> createPicture(const Rect& rect) override;

  // Makes a new screen of that size with the synthetic content (zero: no display).
  void setScreenSize(int width, int height);
  // Paints a rectangle (display pixels, cut to the screen) in one colour.
  void fill(const PixelRect& area, Rgba colour);
  // Extra bytes at the end of each row of the images handed out.
  void setRowPadding(std::size_t bytes);
  // While unreadable, createImage and createPicture answer nothing.
  void setReadable(bool readable);
  int imagesMade() const;

 private:
  mutable std::mutex mutex_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;  // width_ × height_ × 4, top row first
  std::size_t rowPadding_ = 0;
  bool readable_ = true;
  int imagesMade_ = 0;
};

}  // namespace mirovale

#pragma once
// A bitmap context into which a screen image is drawn: 8 bits a sample, red, green, blue and
// alpha, alpha last and premultiplied, rows of width × 4 bytes, the top row first. The context
// owns its pixel memory.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/WindowListImage.h"

namespace mirovale {

class BitmapContext {
 public:
  BitmapContext() = delete;
  BitmapContext(int width, int height, PixelMemory data)
      : width_(width), height_(height), data_(std::move(data)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width_) * 4; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }

  // Draws the image with its top-left corner at the context's: the overlap of both sizes is
  // copied at each one's own row stride, alpha premultiplied.
  void drawImage(const ScreenImage& image);

 private:
  int width_;
  int height_;
  PixelMemory data_;
};

// Scales the colour of each of the RGBA pixels by its alpha, as drawing into a context does.
void premultiplyAlpha(std::uint8_t* rgba, int width);

// The top-left width x height pixels of the image as drawing it into a context leaves them:
// red, green, blue, alpha, premultiplied, rows outStride bytes apart. One pass, in either of the
// screen's layouts.
void copyAsDrawn(const ScreenImage& image, int width, int height, std::uint8_t* out, std::size_t outStride);

// A context of the image's size; nothing (and a line on standard error) when it cannot
// be made.
std::unique_ptr<BitmapContext> CreateARGBBitmapContext(const ScreenImage& image);

}  // namespace mirovale

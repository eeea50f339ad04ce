#pragma once
// A picture in memory, and its encoded files: 8-bit red, green, blue and alpha samples, alpha
// last and premultiplied, rows of width × 4 bytes with no gap, the first row the top of the
// picture.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/PixelMemory.h"

namespace mirovale {

// File types by their stored numbers.
enum class BitmapImageFileType : std::uint32_t { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

// Encoding properties: the compression factor, 0 (smallest) to 1 (best), is used by JPEG.
struct ImageProperties {
  std::optional<double> compressionFactor;
};

using ImageData = std::vector<std::uint8_t>;

class BitmapImage {
 public:
  // Pictures larger than this are refused, on either side or in all.
  static constexpr int kMaxSide = 32768;
  static constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

  BitmapImage() = delete;
  // A transparent picture of that size (left uncleared for a caller that fills all of it);
  // nothing for an empty or too large size, no memory, or a stop asked while it is cleared
  // (ImageStop.h).
  static std::unique_ptr<BitmapImage> create(int pixelsWide, int pixelsHigh, bool cleared = true);
  // The picture of a PNG, JPEG, GIF (first frame), TIFF or BMP file, by its content; nothing
  // for other or damaged data.
  static std::unique_ptr<BitmapImage> imageRepWithData(const std::uint8_t* data, std::size_t size);
  // The same for a picture that is only shown at a size of at least minWidth x minHeight: a JPEG
  // may come out smaller than stored, down to that size; the others come out whole.
  static std::unique_ptr<BitmapImage> imageRepWithData(const std::uint8_t* data, std::size_t size, int minWidth,
                                                       int minHeight);
  static bool sizeAllowed(long width, long height);
  // Whether the data is a PNG file that imageRepWithData would read, found without holding its
  // pixels: for a PNG that is passed on as it is.
  static bool isReadablePng(const std::uint8_t* data, std::size_t size);

  int pixelsWide() const { return width_; }
  int pixelsHigh() const { return height_; }
  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width_) * 4; }
  std::size_t byteCount() const { return bytesPerRow() * height_; }
  std::uint8_t* bitmapData() { return data_.get(); }
  const std::uint8_t* bitmapData() const { return data_.get(); }
  std::uint8_t* row(int y) { return data_.get() + bytesPerRow() * y; }
  const std::uint8_t* row(int y) const { return data_.get() + bytesPerRow() * y; }
  // Whether every pixel has full alpha.
  bool isOpaque() const;

  // The picture encoded as a file of that type (TIFF, GIF, JPEG or PNG); nothing for another
  // type or when encoding fails.
  std::optional<ImageData> representationUsingType(BitmapImageFileType type, const ImageProperties& properties) const;

 private:
  BitmapImage(int width, int height, PixelMemory data)
      : width_(width), height_(height), data_(std::move(data)) {}
  int width_;
  int height_;
  PixelMemory data_;
};

}  // namespace mirovale

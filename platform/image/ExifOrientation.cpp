// The EXIF orientation, read from the TIFF structure of the segment, and the shared turn.

#include "platform/image/ExifOrientation.h"

#include "platform/ByteOrder.h"
#include "platform/image/ParallelBands.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace mirovale::codec {

namespace {

// Output rows a band must have to be worth a thread of its own.
constexpr int kLeastBandRows = 256;

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3, kLongType = 4;

// The TIFF structure of an EXIF segment, read in its own byte order; every read is checked
// against its end.
class TiffStructure {
 public:
  TiffStructure(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Reads the header: its byte order, then the number 42 in it; false for anything else.
  bool readHeader() {
    if (size_ < 8) return false;
    if (data_[0] == 'I' && data_[1] == 'I') bigEndian_ = false;
    else if (data_[0] == 'M' && data_[1] == 'M') bigEndian_ = true;
    else return false;
    return value(2, 2) == 42;
  }
  bool holds(std::uint64_t at, std::uint64_t length) const { return at <= size_ && length <= size_ - at; }
  // The unsigned number of `bytes` (1 to 4) at the offset; the caller has checked it is there.
  std::uint32_t value(std::size_t at, int bytes) const {
    return static_cast<std::uint32_t>(storedNumber(data_ + at, bytes, bigEndian_));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool bigEndian_ = true;
};

// The first value of a SHORT or LONG directory entry at `entry`; nothing for another type, no
// value, or a value outside the data.
std::optional<std::uint32_t> firstNumber(const TiffStructure& tiff, std::size_t entry) {
  std::uint32_t type = tiff.value(entry + 2, 2);
  if (type != kShortType && type != kLongType) return std::nullopt;
  const int bytes = type == kShortType ? 2 : 4;
  std::uint32_t count = tiff.value(entry + 4, 4);
  if (count == 0) return std::nullopt;
  // Values of four bytes or fewer in all stand in the entry; others where it points.
  std::uint64_t at = entry + 8;
  if (std::uint64_t{count} * static_cast<std::uint64_t>(bytes) > 4) at = tiff.value(entry + 8, 4);
  if (!tiff.holds(at, static_cast<std::uint64_t>(bytes))) return std::nullopt;
  return tiff.value(static_cast<std::size_t>(at), bytes);
}

}  // namespace

int exifOrientation(const std::uint8_t* data, std::size_t size) {
  static const char kHeader[] = "Exif\0\0";
  if (!data || size < 6 || std::memcmp(data, kHeader, 6) != 0) return 1;
  TiffStructure tiff(data + 6, size - 6);
  if (!tiff.readHeader()) return 1;
  // The orientation belongs to the main picture (the first directory), not to the embedded
  // thumbnail (the second).
  std::uint32_t directory = tiff.value(4, 4);
  if (!tiff.holds(directory, 2)) return 1;
  std::uint32_t entries = tiff.value(directory, 2);
  std::optional<std::uint32_t> orientation;
  // A directory cut short by the segment's end is read as far as it goes.
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint64_t entry = std::uint64_t{directory} + 2 + std::uint64_t{i} * 12;
    if (!tiff.holds(entry, 12)) break;
    const auto at = static_cast<std::size_t>(entry);
    if (tiff.value(at, 2) != kOrientationTag) continue;
    // Viewers take the last of several, and a LONG as well as the SHORT the standard gives.
    if (auto number = firstNumber(tiff, at)) orientation = number;
  }
  return orientation && *orientation >= 1 && *orientation <= 8 ? static_cast<int>(*orientation) : 1;
}

std::unique_ptr<BitmapImage> orientedImage(std::unique_ptr<BitmapImage> image, int orientation) {
  if (!image || orientation < 2 || orientation > 8) return image;
  const int width = image->pixelsWide(), height = image->pixelsHigh();
  const bool swap = swapsSides(orientation);
  auto out = BitmapImage::create(swap ? height : width, swap ? width : height, false);
  if (!out) return nullptr;
  const int outWidth = out->pixelsWide(), outHeight = out->pixelsHigh();
  // Where, in the stored picture, the pixel at (x, y) of the upright one comes from.
  auto source = [&](int x, int y, int* sx, int* sy) {
    switch (orientation) {
      case 2: *sx = width - 1 - x, *sy = y; break;
      case 3: *sx = width - 1 - x, *sy = height - 1 - y; break;
      case 4: *sx = x, *sy = height - 1 - y; break;
      case 5: *sx = y, *sy = x; break;
      case 6: *sx = y, *sy = height - 1 - x; break;
      case 7: *sx = width - 1 - y, *sy = height - 1 - x; break;
      default: *sx = width - 1 - y, *sy = x; break;  // 8
    }
  };
  const int count = bandCount(outHeight, kLeastBandRows);
  const int bandRows = (outHeight + count - 1) / count;
  forEachBand(count, [&](int band) {
    int end = std::min(outHeight, (band + 1) * bandRows);
    for (int y = band * bandRows; y < end; ++y) {
      std::uint8_t* row = out->row(y);
      int sx = 0, sy = 0;
      source(0, y, &sx, &sy);
      // Along an output row the source moves by one pixel in a fixed direction.
      int nx = 0, ny = 0;
      source(outWidth > 1 ? 1 : 0, y, &nx, &ny);
      const int dx = nx - sx, dy = ny - sy;
      for (int x = 0; x < outWidth; ++x, sx += dx, sy += dy) {
        std::memcpy(row + static_cast<std::size_t>(x) * 4, image->row(sy) + static_cast<std::size_t>(sx) * 4, 4);
      }
    }
  });
  return out;
}

}  // namespace mirovale::codec

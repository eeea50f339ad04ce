#pragma once
// Small pictures for tests, and their files.

#include <cstring>
#include <memory>
#include <string>

#include "platform/image/BitmapImage.h"

namespace mirovale::test {

// An opaque picture whose every pixel tells its place.
inline std::unique_ptr<BitmapImage> gradient(int width, int height) {
  auto image = BitmapImage::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
      p[3] = 255;
    }
  }
  return image;
}

inline std::string encoded(const BitmapImage& image, BitmapImageFileType type) {
  auto data = image.representationUsingType(type, {});
  return data ? std::string(data->begin(), data->end()) : std::string();
}
inline std::string pngData(const std::unique_ptr<BitmapImage>& image) { return encoded(*image, BitmapImageFileType::PNG); }
inline std::string tiffData(const std::unique_ptr<BitmapImage>& image) { return encoded(*image, BitmapImageFileType::TIFF); }

// A 24-bit BMP file of the gradient, rows bottom up and padded to four bytes, as such files are.
inline std::string bmpFile(int width, int height) {
  auto image = gradient(width, height);
  int rowBytes = (width * 3 + 3) & ~3;
  std::string out(54 + rowBytes * height, '\0');
  auto put32 = [&](size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
  auto put16 = [&](size_t at, std::uint16_t v) { std::memcpy(&out[at], &v, 2); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<std::uint32_t>(rowBytes * height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = image->row(height - 1 - y);
    char* row = &out[54 + y * rowBytes];
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<char>(in[x * 4 + 2]);
      row[x * 3 + 1] = static_cast<char>(in[x * 4 + 1]);
      row[x * 3 + 2] = static_cast<char>(in[x * 4]);
    }
  }
  return out;
}

inline bool samePixels(const BitmapImage& a, const BitmapImage& b) {
  return a.pixelsWide() == b.pixelsWide() && a.pixelsHigh() == b.pixelsHigh() &&
         std::memcmp(a.bitmapData(), b.bitmapData(), a.byteCount()) == 0;
}

}  // namespace mirovale::test

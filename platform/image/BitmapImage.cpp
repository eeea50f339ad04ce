/*
 * Makes pictures of bounded size, tests them for full alpha, and picks a decoder by a file's first
 * bytes or an encoder by the type asked for. create checks the size before allocating, then clears
 * the memory in pieces, checking between pieces whether a stop was asked. isOpaque splits the rows
 * into bands that forEachBand runs, each band writing only its own flag. premultiplyAlpha scales
 * each pixel's colours by its alpha, in place.
 */
#include "platform/image/BitmapImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/image/ImageCodecs.h"
#include "platform/image/ImageStop.h"
#include "platform/image/ParallelBands.h"

namespace mirovale {

bool BitmapImage::sizeAllowed(long width, long height) {
  // The product is taken in size_t, so a side of 32768 by 32768 (2^30 pixels) is compared without
  // overflowing int and refused against kMaxPixels (2^26).
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxPixels;
}

std::unique_ptr<BitmapImage> BitmapImage::create(int pixelsWide, int pixelsHigh, bool cleared) {
  if (!sizeAllowed(pixelsWide, pixelsHigh)) return nullptr;
  // sizeAllowed has passed, so this is at most 2^26 × 4 bytes.
  std::size_t bytes = static_cast<std::size_t>(pixelsWide) * pixelsHigh * 4;
  PixelMemory data = allocatePixels(bytes);
  if (!data) return nullptr;
  // In pieces: clearing a photo's memory takes long enough, on a busy machine, that a stop
  // (ImageStop.h) should not wait for all of it.
  constexpr std::size_t kClearPieceBytes = std::size_t{16} << 20;
  // For a 4000 x 3000 picture, 48,000,000 bytes are cleared in three pieces, the last of
  // 14,445,568 bytes.
  for (std::size_t at = 0; cleared && at < bytes; at += kClearPieceBytes) {
    if (codec::stopAsked()) return nullptr;
    std::memset(data.get() + at, 0, std::min(kClearPieceBytes, bytes - at));
  }
  return std::unique_ptr<BitmapImage>(new BitmapImage(pixelsWide, pixelsHigh, std::move(data)));
}

bool BitmapImage::isOpaque() const {
  // Bands of a large picture are looked at side by side.
  const int count = bandCount(height_, 256);
  // Rows per band are rounded up, so the last band may be shorter: 1000 rows in 3 bands gives 334,
  // 334 and 332.
  const int rowsPerBand = (height_ + count - 1) / count;
  std::vector<char> opaque(static_cast<std::size_t>(count), 1);
  forEachBand(count, [&](int band) {
    int first = band * rowsPerBand;
    int end = std::min(height_, first + rowsPerBand);
    // The AND of every alpha byte stays 0xff only if each byte is 0xff.
    std::uint8_t all = 0xff;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* p = row(y);
      for (int x = 0; x < width_; ++x) all &= p[x * 4 + 3];
    }
    // Flags are chars, not vector<bool> bits, so bands writing side by side never touch the same
    // byte.
    opaque[band] = all == 0xff;
  });
  return std::all_of(opaque.begin(), opaque.end(), [](char o) { return o != 0; });
}

bool BitmapImage::isReadablePng(const std::uint8_t* data, std::size_t size) {
  return data && codec::checkPng(data, size);
}

std::unique_ptr<BitmapImage> BitmapImage::imageRepWithData(const std::uint8_t* data, std::size_t size) {
  return imageRepWithData(data, size, 0, 0);
}

std::unique_ptr<BitmapImage> BitmapImage::imageRepWithData(const std::uint8_t* data, std::size_t size, int minWidth,
                                                           int minHeight) {
  if (!data) return nullptr;
  // The size is checked first, so data shorter than a signature is never read past its end.
  auto starts = [&](const char* magic, std::size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return codec::decodePng(data, size);
  if (starts("\xff\xd8\xff", 3)) return codec::decodeJpeg(data, size, minWidth, minHeight);
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return codec::decodeGif(data, size);
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return codec::decodeTiff(data, size);
  if (starts("BM", 2)) return codec::decodeBmp(data, size);
  return nullptr;
}

std::optional<ImageData> BitmapImage::representationUsingType(BitmapImageFileType type,
                                                              const ImageProperties& properties) const {
  switch (type) {
    case BitmapImageFileType::PNG:
      return codec::encodePng(*this);
    case BitmapImageFileType::JPEG: {
      double factor = properties.compressionFactor.value_or(0.9);
      if (!std::isfinite(factor)) factor = 0.9;
      // A missing or non-finite factor becomes 0.9, giving quality 90; 1.7 is clamped to 1, giving
      // 100.
      int quality = static_cast<int>(std::lround(std::clamp(factor, 0.0, 1.0) * 100));
      return codec::encodeJpeg(*this, quality);
    }
    case BitmapImageFileType::GIF:
      return codec::encodeGif(*this);
    case BitmapImageFileType::TIFF:
      return codec::encodeTiff(*this);
    default:
      return std::nullopt;
  }
}

namespace codec {

void premultiplyAlpha(BitmapImage& image) {
  std::uint8_t* p = image.bitmapData();
  for (std::size_t i = 0, n = image.byteCount(); i < n; i += 4) {
    unsigned a = p[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives 25727 / 255 = 100.
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
}

}  // namespace codec

}  // namespace mirovale

// BMP files through stb_image's decoder, compiled here with only its BMP part.

#include <climits>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/ImageCodecs.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (::mirovale::BitmapImage::kMaxSide)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace mirovale::codec {

namespace {

std::uint32_t little(const std::uint8_t* data, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

// The decoder reads missing bytes as zeros: a header that claims more uncompressed rows than the
// file holds would make a large empty picture out of a few bytes. Such files are refused; RLE
// files are smaller than their pictures and left to the decoder.
bool holdsItsRows(const std::uint8_t* data, std::size_t size, int width, int height) {
  if (size < 30) return false;
  std::uint32_t offset = little(data + 10, 4);
  std::uint32_t headerSize = little(data + 14, 4);
  std::uint32_t bitsPerPixel;
  std::uint32_t compression = 0;
  if (headerSize == 12) {
    bitsPerPixel = little(data + 24, 2);
  } else {
    if (size < 34) return false;
    bitsPerPixel = little(data + 28, 2);
    compression = little(data + 30, 4);
  }
  bool rle = compression == 1 || compression == 2;
  if (rle) return true;
  std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  return offset + rowBytes * static_cast<std::uint64_t>(height) <= size;
}

}  // namespace

std::unique_ptr<BitmapImage> decodeBmp(const std::uint8_t* data, std::size_t size) {
  if (!data || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  int length = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  // The size is checked against our limits before the decoder takes any memory for the pixels.
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    LOG_W("BMP: %s", stbi_failure_reason());
    return nullptr;
  }
  if (!BitmapImage::sizeAllowed(width, height)) {
    LOG_W("BMP: %s", "picture too large");
    return nullptr;
  }
  if (!holdsItsRows(data, size, width, height)) {
    LOG_W("BMP: %s", "fewer pixels than the header says");
    return nullptr;
  }
  stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
  if (!pixels) {
    LOG_W("BMP: %s", stbi_failure_reason());
    return nullptr;
  }
  auto image = BitmapImage::create(width, height, false);
  if (image) {
    std::memcpy(image->bitmapData(), pixels, image->byteCount());
    premultiplyAlpha(*image);
  }
  stbi_image_free(pixels);
  return image;
}

}  // namespace mirovale::codec

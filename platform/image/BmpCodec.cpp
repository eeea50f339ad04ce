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

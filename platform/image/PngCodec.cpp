// PNG files through libpng.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/ImageCodecs.h"

namespace mirovale::codec {

namespace {

// Screens are mostly flat areas, text and a few pictures. Measured on a busy 1920×1080 screen:
// zlib level 3 with the Sub filter on every row gives files about 7% smaller than level 2 with
// adaptive filters (what screenshot tools commonly write) in about the same time; level 2 with Sub
// is a quarter faster but 4% larger, level 6 with adaptive filters 22% smaller but three times
// slower. The adaptive filter choice costs more time than it saves here.
constexpr int kCompressionLevel = 3;
constexpr int kFilters = PNG_FILTER_SUB;
// zlib's output chunk: larger chunks mean fewer calls into the write function.
constexpr std::size_t kZlibBufferSize = 256 * 1024;

struct Sink {
  ImageData* out;
  bool full;
};

void writeData(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->full = true;
  }
  if (sink->full) png_error(png, "out of memory");
}

void flushData(png_structp) {}

void onError(png_structp png, png_const_charp message) {
  LOG_W("PNG: %s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp message) { LOG_D("PNG: %s", message); }

// Kept free of objects with destructors: libpng leaves it by longjmp on errors.
bool writePng(const BitmapImage& image, Sink& sink, std::uint8_t* rowBuffer, bool opaque) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, writeData, flushData);
  png_set_compression_level(png, kCompressionLevel);
  png_set_compression_buffer_size(png, kZlibBufferSize);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
  int width = image.pixelsWide();
  int height = image.pixelsHigh();
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = image.row(y);
    if (opaque) {
      for (int x = 0; x < width; ++x) {
        rowBuffer[x * 3] = in[x * 4];
        rowBuffer[x * 3 + 1] = in[x * 4 + 1];
        rowBuffer[x * 3 + 2] = in[x * 4 + 2];
      }
    } else {
      // PNG keeps straight alpha.
      for (int x = 0; x < width; ++x) {
        unsigned a = in[x * 4 + 3];
        for (int c = 0; c < 3; ++c) rowBuffer[x * 4 + c] = a ? static_cast<std::uint8_t>(std::min(255u, (in[x * 4 + c] * 255u + a / 2) / a)) : 0;
        rowBuffer[x * 4 + 3] = static_cast<std::uint8_t>(a);
      }
    }
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<ImageData> encodePng(const BitmapImage& image) {
  ImageData out;
  std::unique_ptr<std::uint8_t[]> row;
  try {
    // Only the pages written are touched: a generous reservation costs no more than a tight one.
    out.reserve(image.byteCount() / 2);
    row = std::make_unique<std::uint8_t[]>(image.bytesPerRow());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  Sink sink{&out, false};
  if (!writePng(image, sink, row.get(), image.isOpaque())) return std::nullopt;
  return out;
}

std::unique_ptr<BitmapImage> decodePng(const std::uint8_t* data, std::size_t size) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    LOG_W("PNG: %s", png.message);
    return nullptr;
  }
  std::unique_ptr<BitmapImage> image;
  if (BitmapImage::sizeAllowed(png.width, png.height)) {
    image = BitmapImage::create(static_cast<int>(png.width), static_cast<int>(png.height));
  }
  if (!image) {
    png_image_free(&png);
    return nullptr;
  }
  // Straight alpha as read; premultiplied below.
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&png, nullptr, image->bitmapData(), static_cast<png_int_32>(image->bytesPerRow()), nullptr)) {
    LOG_W("PNG: %s", png.message);
    png_image_free(&png);
    return nullptr;
  }
  premultiplyAlpha(*image);
  return image;
}

}  // namespace mirovale::codec

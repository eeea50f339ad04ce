// JPEG files through libjpeg-turbo.

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/ImageCodecs.h"

namespace mirovale::codec {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void onError(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  info->err->format_message(info, message);
  LOG_W("JPEG: %s", message);
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Errors end in onError's longjmp; warnings are dropped (a damaged tail is still shown).
jpeg_error_mgr* installErrors(ErrorManager& errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
  return &errors.base;
}

// Kept free of objects with destructors: errors leave it by longjmp. The premultiplied samples
// are read as RGBX, that is the picture over black.
bool writeJpeg(const BitmapImage& image, int quality, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = installErrors(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(image.pixelsWide());
  info.image_height = static_cast<JDIMENSION>(image.pixelsHigh());
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// The smallest of libjpeg's reductions (eighths of the full size, done in the DCT, which averages
// the pixels it drops) that still gives at least the size asked for.
void reduceTo(jpeg_decompress_struct& info, int minWidth, int minHeight) {
  if (minWidth <= 0 && minHeight <= 0) return;
  for (unsigned eighths = 1; eighths < 8; ++eighths) {
    info.scale_num = eighths;
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    if (static_cast<long>(info.output_width) >= minWidth && static_cast<long>(info.output_height) >= minHeight) return;
  }
  info.scale_num = 1;
  info.scale_denom = 1;
}

bool readJpeg(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
              std::unique_ptr<BitmapImage>& image) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = installErrors(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (!BitmapImage::sizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_RGBA;
  reduceTo(info, minWidth, minHeight);
  jpeg_start_decompress(&info);
  image = BitmapImage::create(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  if (!image) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->row(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<ImageData> encodeJpeg(const BitmapImage& image, int quality) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = writeJpeg(image, quality, &buffer, &size);
  std::optional<ImageData> out;
  if (ok && buffer) out.emplace(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::unique_ptr<BitmapImage> decodeJpeg(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight) {
  std::unique_ptr<BitmapImage> image;
  if (!readJpeg(data, size, minWidth, minHeight, image)) return nullptr;
  return image;
}

}  // namespace mirovale::codec

// JPEG files through libjpeg-turbo.

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/image/ExifOrientation.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/ImageStop.h"
#include "platform/image/ParallelBands.h"

namespace mirovale::codec {

namespace {

// Rows a strip must have to be worth a thread of its own; a large picture is encoded in strips
// side by side.
constexpr int kLeastStripRows = 128;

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
// are read as RGBX, that is the picture over black. Rows [first, end) of the picture, with
// restart markers every `restartInterval` MCUs (0: none).
bool writeJpeg(const BitmapImage& image, int first, int end, int quality, unsigned restartInterval,
               unsigned char** buffer, unsigned long* size) {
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
  info.image_height = static_cast<JDIMENSION>(end - first);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.restart_interval = restartInterval;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.row(first + static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// The rows as one JPEG file, or nothing.
std::optional<ImageData> encodeRows(const BitmapImage& image, int first, int end, int quality, unsigned restartInterval) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = writeJpeg(image, first, end, quality, restartInterval, &buffer, &size);
  std::optional<ImageData> out;
  if (ok && buffer) {
    try {
      out.emplace(buffer, buffer + size);
    } catch (const std::bad_alloc&) {
    }
  }
  std::free(buffer);
  return out;
}

// Where a strip's entropy-coded data begins (just after its start-of-scan segment), walking the
// segments from the start of the file; with the offset of its frame header's height. Zero when
// the file is not laid out as the encoder writes it.
std::size_t scanStart(const ImageData& file, std::size_t* heightAt) {
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= file.size() && file[at] == 0xff) {
    std::uint8_t marker = file[at + 1];
    std::size_t length = (static_cast<std::size_t>(file[at + 2]) << 8) | file[at + 3];
    if (length < 2 || at + 2 + length > file.size()) return 0;
    if (marker == 0xc0 && heightAt && length >= 7) *heightAt = at + 5;
    at += 2 + length;
    if (marker == 0xda) return at;
  }
  return 0;
}

// The picture encoded in strips of whole MCU rows side by side, each strip an interval between
// restart markers: the strips' scans join into the scan of one standard file, whose headers
// (tables, restart interval) are the first strip's with the whole picture's height.
std::optional<ImageData> encodeInStrips(const BitmapImage& image, int quality, int count) {
  constexpr int kMcuRows = 16;  // 2 x 2 luma sampling, as jpeg_set_defaults sets it
  const int height = image.pixelsHigh();
  const unsigned mcusPerRow = static_cast<unsigned>((image.pixelsWide() + kMcuRows - 1) / kMcuRows);
  int mcuRows = (height + kMcuRows - 1) / kMcuRows;
  int stripMcuRows = (mcuRows + count - 1) / count;
  unsigned interval = mcusPerRow * static_cast<unsigned>(stripMcuRows);
  if (interval > 0xffff) return encodeRows(image, 0, height, quality, 0);
  const int stripRows = stripMcuRows * kMcuRows;
  count = (height + stripRows - 1) / stripRows;
  std::vector<std::optional<ImageData>> strips(static_cast<std::size_t>(count));
  forEachBand(count, [&](int k) {
    int first = k * stripRows;
    strips[k] = encodeRows(image, first, std::min(height, first + stripRows), quality, interval);
  });
  ImageData out;
  try {
    for (int k = 0; k < count; ++k) {
      if (!strips[k] || strips[k]->size() < 4) return std::nullopt;
      const ImageData& strip = *strips[k];
      std::size_t heightAt = 0;
      std::size_t scan = scanStart(strip, k == 0 ? &heightAt : nullptr);
      if (scan == 0 || (k == 0 && heightAt == 0)) return std::nullopt;
      // Each strip's scan ends in the end-of-image marker.
      std::size_t scanEnd = strip.size() - 2;
      if (k == 0) {
        out.reserve(strip.size() * static_cast<std::size_t>(count) + 64);
        out.insert(out.end(), strip.begin(), strip.begin() + static_cast<long>(scanEnd));
        out[heightAt] = static_cast<std::uint8_t>(height >> 8);
        out[heightAt + 1] = static_cast<std::uint8_t>(height);
      } else {
        out.push_back(0xff);
        out.push_back(static_cast<std::uint8_t>(0xd0 + (k - 1) % 8));
        out.insert(out.end(), strip.begin() + static_cast<long>(scan), strip.begin() + static_cast<long>(scanEnd));
      }
    }
    out.push_back(0xff);
    out.push_back(0xd9);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return out;
}

// The smallest of libjpeg's reductions (eighths of the full size, done in the DCT, which averages
// the pixels it drops) that still gives at least the size asked for.
void reduceTo(jpeg_decompress_struct& info, int minWidth, int minHeight) {
  if (minWidth > 0 || minHeight > 0) {
    for (unsigned eighths = 1; eighths < 8; ++eighths) {
      info.scale_num = eighths;
      info.scale_denom = 8;
      jpeg_calc_output_dimensions(&info);
      if (static_cast<long>(info.output_width) >= minWidth && static_cast<long>(info.output_height) >= minHeight) return;
    }
  }
  info.scale_num = 1;
  info.scale_denom = 1;
  jpeg_calc_output_dimensions(&info);
}

// CMYK samples (YCCK comes out of the decoder as CMYK) made RGBA in place. Files with an Adobe
// marker, which nearly all CMYK files have, store the inks inverted (255 is no ink).
void cmykToRgba(std::uint8_t* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    std::uint8_t* p = row + x * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

// The EXIF orientation of the file whose header was read (1 when it records none).
int savedOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    int orientation = exifOrientation(marker->data, marker->data_length);
    if (orientation != 1) return orientation;
  }
  return 1;
}

// libjpeg calls it before each row it reads, and between the rows of every scan it takes in
// first (a progressive file's): a stop ends the read as an error does.
void stopIfAsked(j_common_ptr info) {
  if (stopAsked()) std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The picture as stored; *orientation says how it is to be turned to stand as the camera held it.
bool readJpeg(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
              std::unique_ptr<BitmapImage>& image, int* orientation) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = installErrors(errors);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = stopIfAsked;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&info, TRUE);
  *orientation = savedOrientation(info);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  // The size limit holds for the picture as it is decoded: a photograph far larger than the
  // limit still gives a thumbnail. The size asked for is the upright picture's. (The arguments
  // are never changed here: a variable changed after setjmp may be lost when an error jumps
  // back.)
  const bool swap = swapsSides(*orientation);
  reduceTo(info, swap ? minHeight : minWidth, swap ? minWidth : minHeight);
  if (!BitmapImage::sizeAllowed(info.output_width, info.output_height)) {
    LOG_W("JPEG: picture too large (%u x %u)", info.output_width, info.output_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  image = BitmapImage::create(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  if (!image) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->row(static_cast<int>(info.output_scanline));
    if (jpeg_read_scanlines(&info, &row, 1) == 1 && cmyk) cmykToRgba(row, info.output_width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<ImageData> encodeJpeg(const BitmapImage& image, int quality) {
  int count = bandCount(image.pixelsHigh(), kLeastStripRows);
  if (count <= 1) return encodeRows(image, 0, image.pixelsHigh(), quality, 0);
  return encodeInStrips(image, quality, count);
}

std::unique_ptr<BitmapImage> decodeJpeg(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight) {
  std::unique_ptr<BitmapImage> image;
  int orientation = 1;
  if (!readJpeg(data, size, minWidth, minHeight, image, &orientation)) return nullptr;
  // Turned after decoding, so that a photo decoded at a reduced size is turned at that size.
  return orientedImage(std::move(image), orientation);
}

}  // namespace mirovale::codec

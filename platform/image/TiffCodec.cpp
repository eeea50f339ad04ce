// TIFF files through libtiff, read and written in memory.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/ExifOrientation.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/ImageStop.h"

namespace mirovale::codec {

namespace {

// No single allocation of the reader may pass this: damaged files cannot ask for more.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{512} << 20;

// A file in memory: reads come from `input` or, while writing, from what was written.
struct MemoryFile {
  const std::uint8_t* input = nullptr;
  std::size_t inputSize = 0;
  ImageData* output = nullptr;
  std::size_t offset = 0;

  std::size_t size() const { return output ? output->size() : inputSize; }
  const std::uint8_t* bytes() const { return output ? output->data() : input; }
};

MemoryFile& fileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t readProc(thandle_t handle, void* to, tmsize_t length) {
  MemoryFile& f = fileOf(handle);
  // Past the end is an empty read, not an error: libtiff 4.5 mishandles a read that answers -1.
  if (length < 0) return -1;
  // libtiff reads a strip of rows at a time: a stop leaves the rest unread, and the read fails.
  if (f.offset >= f.size() || stopAsked()) return 0;
  std::size_t n = std::min(static_cast<std::size_t>(length), f.size() - f.offset);
  if (n) std::memcpy(to, f.bytes() + f.offset, n);
  f.offset += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t handle, void* from, tmsize_t length) {
  MemoryFile& f = fileOf(handle);
  if (!f.output || length < 0) return -1;
  std::size_t end = f.offset + static_cast<std::size_t>(length);
  try {
    if (end > f.output->size()) f.output->resize(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (length) std::memcpy(f.output->data() + f.offset, from, static_cast<std::size_t>(length));
  f.offset = end;
  return length;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& f = fileOf(handle);
  std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.offset : f.size();
  std::uint64_t target = base + offset;
  if (target > (std::uint64_t{1} << 40)) return static_cast<toff_t>(-1);
  f.offset = static_cast<std::size_t>(target);
  return target;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return fileOf(handle).size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int onMessage(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // libtiff's own format and arguments.
  std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
  if (userData && !stopAsked()) {
    LOG_W("TIFF %s: %s", module ? module : "", text);
  } else {
    LOG_D("TIFF %s: %s", module ? module : "", text);
  }
  return 1;
}

int kError = 1;

TIFF* open(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, onMessage, &kError);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onMessage, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                unmapProc, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace

std::optional<ImageData> encodeTiff(const BitmapImage& image) {
  ImageData out;
  MemoryFile file;
  file.output = &out;
  TIFF* tif = open(file, "w");
  if (!tif) return std::nullopt;
  std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.pixelsWide())) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.pixelsHigh())) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<std::uint8_t> row(image.bytesPerRow());
  for (int y = 0; ok && y < image.pixelsHigh(); ++y) {
    // The writer may change the row it is given.
    std::memcpy(row.data(), image.row(y), row.size());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tif);
  TIFFClose(tif);
  if (!ok) return std::nullopt;
  return out;
}

std::unique_ptr<BitmapImage> decodeTiff(const std::uint8_t* data, std::size_t size) {
  MemoryFile file;
  file.input = data;
  file.inputSize = size;
  TIFF* tif = open(file, "r");
  if (!tif) return nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::unique_ptr<BitmapImage> image;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) &&
      BitmapImage::sizeAllowed(width, height)) {
    image = BitmapImage::create(static_cast<int>(width), static_cast<int>(height));
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  if (image) {
    // Samples come packed as R, G, B, A in memory, alpha associated, the stored rows in their
    // order: asked for the file's own orientation, libtiff leaves them as they are (it can only
    // flip them, never turn them). The turn is the one a JPEG's orientation gets, below.
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // Strips left unread after a stop leave no picture.
    if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), orientation, 0) && !stopAsked()) {
      std::memcpy(image->bitmapData(), raster.data(), image->byteCount());
    } else {
      image = nullptr;
    }
  }
  TIFFClose(tif);
  // Scanners and cameras record how the stored rows are to be shown, as EXIF does, by the same
  // numbers.
  return orientedImage(std::move(image), orientation);
}

}  // namespace mirovale::codec

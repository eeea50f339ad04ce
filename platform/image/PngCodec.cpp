// PNG files: read through libpng, written here: rows filtered in bands side by side, deflated
// with libdeflate.

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/ImageStop.h"
#include "platform/image/ParallelBands.h"
#include "platform/image/PngStreamCheck.h"

namespace mirovale::codec {

namespace {

// Screens are mostly flat areas, text and a few pictures. Measured on a busy screen (1920x1080
// and 3840x2160) with the Sub filter on every row: libdeflate's level 1 writes files about 5%
// smaller than screenshot tools commonly do (zlib level 2 with adaptive filters) in a third of
// zlib level 3's time; its level 3 is 8% smaller again for 30% more time, zlib's level 2 as large
// for twice the time. The adaptive filter choice costs more time than it saves here.
constexpr int kCompressionLevel = 1;
constexpr std::uint8_t kSubFilter = 1;
// Rows a band must have to be worth a thread of its own when the rows are filtered.
constexpr int kLeastBandRows = 64;

void appendBigEndian(ImageData& out, std::uint32_t value) {
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void appendChunk(ImageData& out, const char* type, const std::uint8_t* data, std::size_t size) {
  appendBigEndian(out, static_cast<std::uint32_t>(size));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  std::uint32_t crc = libdeflate_crc32(0, out.data() + start, out.size() - start);
  appendBigEndian(out, crc);
}

// A row in PNG's form (RGB, or RGBA with straight alpha) with the Sub filter applied.
void filterRow(const std::uint8_t* in, int width, bool opaque, std::uint8_t* out) {
  out[0] = kSubFilter;
  std::uint8_t* o = out + 1;
  if (opaque) {
    std::uint8_t previous[3] = {0, 0, 0};
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        std::uint8_t v = in[x * 4 + c];
        o[x * 3 + c] = static_cast<std::uint8_t>(v - previous[c]);
        previous[c] = v;
      }
    }
    return;
  }
  std::uint8_t previous[4] = {0, 0, 0, 0};
  for (int x = 0; x < width; ++x) {
    unsigned a = in[x * 4 + 3];
    std::uint8_t straight[4];
    // PNG keeps straight alpha.
    for (int c = 0; c < 3; ++c) {
      straight[c] = a ? static_cast<std::uint8_t>(std::min(255u, (in[x * 4 + c] * 255u + a / 2) / a)) : 0;
    }
    straight[3] = static_cast<std::uint8_t>(a);
    for (int c = 0; c < 4; ++c) {
      o[x * 4 + c] = static_cast<std::uint8_t>(straight[c] - previous[c]);
      previous[c] = straight[c];
    }
  }
}

struct Compressor {
  libdeflate_compressor* c = libdeflate_alloc_compressor(kCompressionLevel);
  ~Compressor() {
    if (c) libdeflate_free_compressor(c);
  }
};

// The filtered rows as one zlib stream; empty when they cannot be deflated. One call of
// libdeflate's, which nothing interrupts.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& filtered) {
  Compressor compressor;
  if (!compressor.c) return {};
  // Screens compress to well under half; the worst case is tried only when that is not enough.
  std::vector<std::uint8_t> out(filtered.size() / 2 + 1024);
  std::size_t size = libdeflate_zlib_compress(compressor.c, filtered.data(), filtered.size(), out.data(), out.size());
  if (size == 0) {
    out.resize(libdeflate_zlib_compress_bound(compressor.c, filtered.size()));
    size = libdeflate_zlib_compress(compressor.c, filtered.data(), filtered.size(), out.data(), out.size());
  }
  out.resize(size);
  return out;
}

// How often a wait for the deflate looks for a stop: the end of the work that asked waits this
// much longer at most.
constexpr auto kStopLook = std::chrono::milliseconds(20);

// The same for work that may be stopped (ImageStop.h): a photo's deflate takes a second or two,
// longer than an end may wait, so it runs on a thread of its own ("img:deflate") that a stop
// leaves behind rather than waits for. That thread holds nothing but its own buffers, and ends by
// itself. Nothing when stopped.
std::optional<std::vector<std::uint8_t>> deflatedUnlessStopped(std::vector<std::uint8_t> filtered) {
  struct Job {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;  // guarded by mutex
    bool finished = false;          // guarded by mutex
  };
  auto job = std::make_shared<Job>();
  job->in = std::move(filtered);
  try {
    std::thread([job] {
      setCurrentThreadName("img:deflate");
      std::vector<std::uint8_t> out;
      try {
        out = deflated(job->in);
      } catch (const std::bad_alloc&) {
      }
      job->in = {};
      std::lock_guard<std::mutex> lock(job->mutex);
      job->out = std::move(out);
      job->finished = true;
      job->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return deflated(job->in);
  }
  std::unique_lock<std::mutex> lock(job->mutex);
  while (!job->done.wait_for(lock, kStopLook, [&] { return job->finished; })) {
    if (stopAsked()) return std::nullopt;
  }
  return std::move(job->out);
}

}  // namespace

// The rows are filtered in bands side by side into one buffer, which is deflated as one zlib
// stream into one IDAT chunk.
std::optional<ImageData> encodePng(const BitmapImage& image) {
  const int width = image.pixelsWide();
  const int height = image.pixelsHigh();
  const bool opaque = image.isOpaque();
  const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * (opaque ? 3 : 4);
  ImageData out;
  try {
    std::vector<std::uint8_t> filtered(rowBytes * static_cast<std::size_t>(height));
    const int count = bandCount(height, kLeastBandRows);
    const int rowsPerBand = (height + count - 1) / count;
    forEachBand(count, [&](int band) {
      for (int y = band * rowsPerBand; y < std::min(height, (band + 1) * rowsPerBand) && !stopAsked(); ++y) {
        filterRow(image.row(y), width, opaque, filtered.data() + rowBytes * static_cast<std::size_t>(y));
      }
    });
    std::vector<std::uint8_t> stream;
    if (currentStopCheck()) {
      auto made = stopAsked() ? std::nullopt : deflatedUnlessStopped(std::move(filtered));
      if (!made) return std::nullopt;
      stream = std::move(*made);
    } else {
      stream = deflated(filtered);
      filtered = {};
    }
    if (stream.empty()) return std::nullopt;
    out.reserve(stream.size() + 64);
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    ImageData header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits a sample, truecolour (with alpha), deflate, adaptive filtering, no interlace.
    const std::uint8_t rest[] = {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0};
    header.insert(header.end(), std::begin(rest), std::end(rest));
    appendChunk(out, "IHDR", header.data(), header.size());
    appendChunk(out, "IDAT", stream.data(), stream.size());
    appendChunk(out, "IEND", nullptr, 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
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

namespace {

// The file being checked, and the one row it is read into.
struct RowCheck {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
  std::vector<png_byte> row;
};

void readCheckedBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* check = static_cast<RowCheck*>(png_get_io_ptr(png));
  if (length > check->size - check->offset) png_error(png, "the file ends early");
  std::memcpy(out, check->data + check->offset, length);
  check->offset += length;
}

void ignoreWarning(png_structp, png_const_charp) {}

void stopOnError(png_structp png, png_const_charp message) {
  LOG_W("PNG: %s", message);
  png_longjmp(png, 1);
}

// Reads every row of every pass; false (through libpng's jump) on the first fault. Nothing here
// has a destructor for the jump to skip: the row lives in the caller's RowCheck.
bool readEveryRow(png_structp png, png_infop info, RowCheck& check) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!BitmapImage::sizeAllowed(width, height)) return false;
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  check.row.resize(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (stopAsked()) return false;
      png_read_row(png, check.row.data(), nullptr);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool checkPng(const std::uint8_t* data, std::size_t size) {
  PngStreamCheck quick;
  quick.feed(data, size);
  return quick.whole() || checkPngRows(data, size);
}

bool checkPngRows(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  RowCheck check{data, size, 0, {}};
  png_set_read_fn(png, &check, readCheckedBytes);
  bool whole = readEveryRow(png, info, check);
  png_destroy_read_struct(&png, &info, nullptr);
  return whole;
}

}  // namespace mirovale::codec

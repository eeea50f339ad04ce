// PNG files: read through libpng, written here with zlib, in bands compressed side by side.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Log.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/ParallelBands.h"

namespace mirovale::codec {

namespace {

// Screens are mostly flat areas, text and a few pictures. Measured on a busy screen (1920x1080
// and 3840x2160) with the Sub filter on every row: zlib level 2 writes files about 4% larger than
// screenshot tools commonly do (level 2 with adaptive filters) in 70% of level 3's time, level 3
// files 7% smaller, level 1 files 12% larger for little less time; level 6 with adaptive filters
// is 22% smaller but three times slower. The adaptive filter choice costs more time than it saves.
constexpr int kCompressionLevel = 2;
constexpr std::uint8_t kSubFilter = 1;
// Rows a band of the picture must have to be worth a thread of its own: each band starts its
// compression afresh, so smaller bands compress less well.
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
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// One band of rows, filtered and deflated on its own; the bands' streams join into one.
struct Band {
  ImageData deflated;
  uLong adler = 1;  // of the band's filtered bytes
  std::size_t filteredBytes = 0;
  bool ok = false;
};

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

// Deflates rows [first, end) as a raw stream that ends byte-aligned (a sync flush), or with the
// final block when `last`.
void deflateBand(const BitmapImage& image, bool opaque, int first, int end, bool last, Band& band) {
  const int width = image.pixelsWide();
  const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * (opaque ? 3 : 4);
  std::vector<std::uint8_t> row;
  z_stream z{};
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  try {
    row.resize(rowBytes);
    band.filteredBytes = rowBytes * static_cast<std::size_t>(end - first);
    band.deflated.resize(deflateBound(&z, band.filteredBytes) + 64);
  } catch (const std::bad_alloc&) {
    deflateEnd(&z);
    return;
  }
  z.next_out = band.deflated.data();
  z.avail_out = static_cast<uInt>(band.deflated.size());
  bool ok = true;
  for (int y = first; y < end && ok; ++y) {
    filterRow(image.row(y), width, opaque, row.data());
    band.adler = adler32(band.adler, row.data(), static_cast<uInt>(rowBytes));
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(rowBytes);
    int flush = y + 1 < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    int status = deflate(&z, flush);
    // The output has room for the worst case, so every call takes all its input.
    ok = z.avail_in == 0 && (flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK);
  }
  band.deflated.resize(band.deflated.size() - z.avail_out);
  deflateEnd(&z);
  band.ok = ok;
}

}  // namespace

// The picture's rows are split into bands that are filtered and deflated side by side; each
// band but the last ends in a sync flush, so their streams join into the one zlib stream the
// file holds, its checksum combined from theirs. Each band is an IDAT chunk of its own.
std::optional<ImageData> encodePng(const BitmapImage& image) {
  const int width = image.pixelsWide();
  const int height = image.pixelsHigh();
  const bool opaque = image.isOpaque();
  const int count = bandCount(height, kLeastBandRows);
  const int rowsPerBand = (height + count - 1) / count;
  std::vector<Band> bands(static_cast<std::size_t>(count));
  forEachBand(count, [&](int b) {
    int first = b * rowsPerBand;
    int end = std::min(height, first + rowsPerBand);
    if (first < end) deflateBand(image, opaque, first, end, end == height, bands[b]);
    else bands[b].ok = true;  // nothing left for it
  });
  ImageData out;
  try {
    std::size_t total = 64;
    for (const Band& band : bands) total += band.deflated.size() + 12;
    out.reserve(total);
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    ImageData header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits a sample, truecolour (with alpha), deflate, adaptive filtering, no interlace.
    const std::uint8_t rest[] = {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0};
    header.insert(header.end(), std::begin(rest), std::end(rest));
    appendChunk(out, "IHDR", header.data(), header.size());
    // The zlib header: deflate with a 32 KB window, the "fast" level, checked modulo 31.
    const std::uint8_t zlibHeader[] = {0x78, 0x5e};
    appendChunk(out, "IDAT", zlibHeader, sizeof zlibHeader);
    uLong adler = 1;
    for (const Band& band : bands) {
      if (!band.ok) return std::nullopt;
      if (band.deflated.empty()) continue;
      appendChunk(out, "IDAT", band.deflated.data(), band.deflated.size());
      adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes));
    }
    ImageData checksum;
    appendBigEndian(checksum, static_cast<std::uint32_t>(adler));
    appendChunk(out, "IDAT", checksum.data(), checksum.size());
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
  std::uint8_t* p = image->bitmapData();
  for (std::size_t i = 0, n = image->byteCount(); i < n; i += 4) {
    unsigned a = p[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
  return image;
}

}  // namespace mirovale::codec

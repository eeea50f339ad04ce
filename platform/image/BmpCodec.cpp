// BMP files through gdk-pixbuf's BMP loader, which reads every common form: rows top-down or
// bottom-up, 1 to 32 bits, colour masks, and RLE4 and RLE8 compression.

#include "platform/image/ImageCodecs.h"

#include "platform/Log.h"
#include "platform/image/ImageStop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mirovale::codec {

namespace {

// A few hundred rows of a photo: a stop waits for no more.
constexpr std::size_t kLoaderPieceBytes = std::size_t{4} << 20;

std::uint32_t little(const std::uint8_t* data, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

struct BmpHeader {
  long width = 0;
  long height = 0;  // rows, whichever way they are stored
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t offset = 0;
};

// The picture's size and layout from the file's headers; nothing when they are not there.
std::optional<BmpHeader> readHeader(const std::uint8_t* data, std::size_t size) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  BmpHeader header;
  header.offset = little(data + 10, 4);
  std::uint32_t headerSize = little(data + 14, 4);
  if (headerSize == 12) {
    header.width = little(data + 18, 2);
    header.height = little(data + 20, 2);
    header.bitsPerPixel = little(data + 24, 2);
    return header;
  }
  // The decoder takes memory for the header as the file gives its size: one that runs past the
  // end of the file is no header.
  if (headerSize < 40 || size < 34 || headerSize > size - 14) return std::nullopt;
  header.width = static_cast<std::int32_t>(little(data + 18, 4));
  // A negative height marks rows stored top first.
  header.height = std::labs(static_cast<long>(static_cast<std::int32_t>(little(data + 22, 4))));
  header.bitsPerPixel = little(data + 28, 2);
  header.compression = little(data + 30, 4);
  return header;
}

// A decoder fills missing rows in: a header that claims more uncompressed rows than the file
// holds would make a large empty picture out of a few bytes. Such files are refused; RLE files
// are smaller than their pictures by nature (what their codes leave out stays clear), and the
// size limits hold for them.
bool holdsItsRows(const BmpHeader& header, std::size_t size) {
  bool rle = header.compression == 1 || header.compression == 2;
  if (rle) return true;
  std::uint64_t rowBytes = (static_cast<std::uint64_t>(header.width) * header.bitsPerPixel + 31) / 32 * 4;
  return header.offset + rowBytes * static_cast<std::uint64_t>(header.height) <= size;
}

// Copies the loader's picture (straight alpha, or none) into a new one of ours.
std::unique_ptr<BitmapImage> copyPixbuf(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) return nullptr;
  auto image = BitmapImage::create(width, height, false);
  if (!image) return nullptr;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    if (stopAsked()) return nullptr;
    const guchar* in = pixels + static_cast<std::size_t>(stride) * y;
    std::uint8_t* out = image->row(y);
    for (int x = 0; x < width; ++x, in += channels, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = channels == 4 ? in[3] : 255;
    }
  }
  if (channels == 4) premultiplyAlpha(*image);
  return image;
}

std::unique_ptr<BitmapImage> refuse(const char* reason) {
  LOG_W("BMP: %s", reason);
  return nullptr;
}

}  // namespace

std::unique_ptr<BitmapImage> decodeBmp(const std::uint8_t* data, std::size_t size) {
  if (!data || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  // The size is checked against our limits before the decoder takes any memory for the pixels.
  auto header = readHeader(data, size);
  if (!header) return refuse("no BMP header");
  if (!BitmapImage::sizeAllowed(header->width, header->height)) return refuse("picture too large");
  if (!holdsItsRows(*header, size)) return refuse("fewer pixels than the header says");

  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &error);
  if (!loader) {
    LOG_W("BMP: %s", error ? error->message : "no BMP loader");
    if (error) g_error_free(error);
    return nullptr;
  }
  // Handed over in pieces, which the loader decodes as they come, so that a stop is seen between
  // them.
  bool read = true;
  for (std::size_t at = 0; read && at < size; at += kLoaderPieceBytes) {
    read = !stopAsked() && gdk_pixbuf_loader_write(loader, data + at, std::min(kLoaderPieceBytes, size - at), &error);
  }
  bool closed = gdk_pixbuf_loader_close(loader, read ? &error : nullptr);
  std::unique_ptr<BitmapImage> image;
  if (read && closed) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) image = copyPixbuf(pixbuf);
    if (!image && !stopAsked()) LOG_W("BMP: %s", "no picture");
  } else if (!stopAsked()) {
    LOG_W("BMP: %s", error ? error->message : "damaged file");
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
  return image;
}

}  // namespace mirovale::codec

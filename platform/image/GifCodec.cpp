// GIF files through giflib.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/image/ImageCodecs.h"
#include "platform/image/ImageStop.h"

namespace mirovale::codec {

namespace {

// The library's text for an error code, or a fixed text when it has none for that code.
const char* errorText(int error) {
  const char* text = GifErrorString(error);
  return text ? text : "unknown error";
}

// The encoder's UserData: writeData appends every block giflib writes to the ImageData it points
// to.
struct Sink {
  ImageData* out;
};

// Returning 0 instead of the length on an allocation failure reports a short write, so the encode
// fails rather than throwing through the C library.
int writeData(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<Sink*>(gif->UserData);
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return length;
}

// The decoder's UserData; offset only grows, and readData never moves it past size.
struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

// Copies at most what is left and reports how much; a negative length counts as zero. Example:
// size 100, offset 90, length 16 copies 10 bytes and returns 10.
int readData(GifFileType* gif, GifByteType* to, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), source->size - source->offset);
  std::memcpy(to, source->data + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// The palette and the index of every pixel: the picture's own colours when it has at most 256,
// a median-cut palette otherwise. Colours are the premultiplied samples, the picture over black.
bool palettize(const BitmapImage& image, std::vector<GifByteType>& indexes, std::vector<GifColorType>& palette) {
  std::size_t n = static_cast<std::size_t>(image.pixelsWide()) * image.pixelsHigh();
  const std::uint8_t* p = image.bitmapData();
  indexes.resize(n);
  // Each distinct 24-bit colour mapped to its palette index, numbered in order of first
  // appearance.
  std::unordered_map<std::uint32_t, GifByteType> exact;
  // Runs of one colour skip the hash lookup; the starting value has bits above the 24 a colour
  // uses, so the first pixel always looks up.
  std::uint32_t last = 0xffffffffu;
  GifByteType lastIndex = 0;
  bool fits = true;
  for (std::size_t i = 0; i < n && fits; ++i) {
    std::uint32_t rgb = p[i * 4] | p[i * 4 + 1] << 8 | p[i * 4 + 2] << 16;
    if (rgb != last) {
      auto [it, added] = exact.try_emplace(rgb, static_cast<GifByteType>(exact.size()));
      // The 257th distinct colour ends the exact pass; its index, and every index written so far,
      // are replaced by the quantizer's.
      if (added && exact.size() > 256) fits = false;
      last = rgb;
      lastIndex = it->second;
    }
    indexes[i] = lastIndex;
  }
  if (fits) {
    palette.assign(exact.size(), GifColorType{});
    // Each colour goes to the slot of its index, so the palette is in order of first appearance.
    for (auto [rgb, index] : exact) {
      palette[index] = GifColorType{static_cast<GifByteType>(rgb), static_cast<GifByteType>(rgb >> 8),
                                    static_cast<GifByteType>(rgb >> 16)};
    }
    return true;
  }
  // The quantizer takes red, green and blue as separate planes, laid here one after another, n
  // bytes each.
  std::vector<GifByteType> planes(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    planes[i] = p[i * 4];
    planes[n + i] = p[i * 4 + 1];
    planes[2 * n + i] = p[i * 4 + 2];
  }
  // In and out: the palette entries asked for, then the entries used.
  int size = 256;
  palette.assign(256, GifColorType{});
  if (GifQuantizeBuffer(static_cast<unsigned>(image.pixelsWide()), static_cast<unsigned>(image.pixelsHigh()), &size,
                        planes.data(), planes.data() + n, planes.data() + 2 * n, indexes.data(),
                        palette.data()) != GIF_OK) {
    return false;
  }
  return true;
}

}  // namespace

std::optional<ImageData> encodeGif(const BitmapImage& image) {
  std::vector<GifByteType> indexes;
  std::vector<GifColorType> palette;
  ImageData out;
  try {
    // palettize can throw on large pictures; either failure gives nothing.
    if (!palettize(image, indexes, palette)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // A colour map has a power of two entries.
  int count = 2;
  while (count < static_cast<int>(palette.size())) count *= 2;
  // Unused entries are padded black: 1 colour gives a map of 2, 200 colours a map of 256.
  palette.resize(count, GifColorType{});
  ColorMapObject* map = GifMakeMapObject(count, palette.data());
  if (!map) return std::nullopt;
  Sink sink{&out};
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, writeData, &error);
  // One image covering the whole screen, not interlaced, using the global map, with 8 bits of
  // colour resolution and background index 0.
  bool ok = gif && EGifPutScreenDesc(gif, image.pixelsWide(), image.pixelsHigh(), 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, image.pixelsWide(), image.pixelsHigh(), false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < image.pixelsHigh(); ++y) {
    ok = EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * image.pixelsWide(), image.pixelsWide()) == GIF_OK;
  }
  // Closed whether or not writing succeeded; a failed close also fails the encode.
  if (gif && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) {
    LOG_W("GIF: %s", errorText(error));
    return std::nullopt;
  }
  return out;
}

namespace {

// The first picture of the file, on a canvas of the file's screen size.
std::unique_ptr<BitmapImage> readFirstImage(GifFileType* gif) {
  // Set by the last graphics control extension before the image; the initial value matches no
  // pixel index.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return nullptr;
    if (type == TERMINATE_RECORD_TYPE) return nullptr;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return nullptr;
      // block[0] is the sub-block's length; a graphics control block needs 4 bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      // The remaining sub-blocks must be read through to reach the next record.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return nullptr;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return nullptr;
    const GifImageDesc& desc = gif->Image;
    // The image's own colour map takes precedence over the screen's.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !BitmapImage::sizeAllowed(desc.Width, desc.Height)) return nullptr;
    // Without a screen size, the canvas reaches to the image's far edge: Left 10 and Width 50 give
    // a width of 60.
    long canvasWidth = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
    long canvasHeight = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
    if (!BitmapImage::sizeAllowed(canvasWidth, canvasHeight)) return nullptr;
    auto canvas = BitmapImage::create(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight));
    if (!canvas) return nullptr;
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Interlaced files hold rows in four passes.
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    std::vector<int> order;
    // Stored rows mapped to picture rows: for 10 rows, 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
    // 9.
    if (desc.Interlace) {
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < desc.Height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // Every stored line is read, even one off the canvas, so that the stream stays in step.
      if (stopAsked() || DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return nullptr;
      long cy = static_cast<long>(desc.Top) + y;
      if (cy < 0 || cy >= canvasHeight) continue;
      std::uint8_t* row = canvas->row(static_cast<int>(cy));
      for (int x = 0; x < desc.Width; ++x) {
        long cx = static_cast<long>(desc.Left) + x;
        int index = line[static_cast<std::size_t>(x)];
        // Transparent, off-canvas and out-of-map pixels keep the canvas's initial contents; opaque
        // colours need no premultiplying.
        if (cx < 0 || cx >= canvasWidth || index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        std::uint8_t* px = row + cx * 4;
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
    return canvas;
  }
}

}  // namespace

std::unique_ptr<BitmapImage> decodeGif(const std::uint8_t* data, std::size_t size) {
  Source source{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, readData, &error);
  if (!gif) {
    LOG_W("GIF: %s", errorText(error));
    return nullptr;
  }
  std::unique_ptr<BitmapImage> image;
  try {
    image = readFirstImage(gif);
  } catch (const std::bad_alloc&) {
    image = nullptr;
  }
  // A stop is not logged as an error.
  if (!image && !stopAsked()) LOG_W("GIF: %s", errorText(gif->Error));
  DGifCloseFile(gif, &error);
  return image;
}

}  // namespace mirovale::codec

// EXIF data through libexif.

#include "platform/image/ExifOrientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>

#include "platform/image/ParallelBands.h"

namespace mirovale::codec {

namespace {

// Output rows a band must have to be worth a thread of its own.
constexpr int kLeastBandRows = 256;

}  // namespace

int exifOrientation(const std::uint8_t* data, std::size_t size) {
  static const char kHeader[] = "Exif\0\0";
  if (size < 6 || std::memcmp(data, kHeader, 6) != 0 || size > 0xffff) return 1;
  ExifData* exif = exif_data_new();
  if (!exif) return 1;
  // Only the known tags as stored: no repair of the data (which would add tags of its own), no
  // rewriting of maker notes.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(exif, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_set_option(exif, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(exif, data, static_cast<unsigned int>(size));
  int orientation = 1;
  // The orientation belongs to the main picture (IFD 0), not to the embedded thumbnail (IFD 1).
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2) {
    int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    if (value >= 1 && value <= 8) orientation = value;
  }
  exif_data_unref(exif);
  return orientation;
}

std::unique_ptr<BitmapImage> orientedImage(std::unique_ptr<BitmapImage> image, int orientation) {
  if (!image || orientation < 2 || orientation > 8) return image;
  const int width = image->pixelsWide(), height = image->pixelsHigh();
  const bool swap = swapsSides(orientation);
  auto out = BitmapImage::create(swap ? height : width, swap ? width : height, false);
  if (!out) return nullptr;
  const int outWidth = out->pixelsWide(), outHeight = out->pixelsHigh();
  // Where, in the stored picture, the pixel at (x, y) of the upright one comes from.
  auto source = [&](int x, int y, int* sx, int* sy) {
    switch (orientation) {
      case 2: *sx = width - 1 - x, *sy = y; break;
      case 3: *sx = width - 1 - x, *sy = height - 1 - y; break;
      case 4: *sx = x, *sy = height - 1 - y; break;
      case 5: *sx = y, *sy = x; break;
      case 6: *sx = y, *sy = height - 1 - x; break;
      case 7: *sx = width - 1 - y, *sy = height - 1 - x; break;
      default: *sx = width - 1 - y, *sy = x; break;  // 8
    }
  };
  const int count = bandCount(outHeight, kLeastBandRows);
  const int bandRows = (outHeight + count - 1) / count;
  forEachBand(count, [&](int band) {
    int end = std::min(outHeight, (band + 1) * bandRows);
    for (int y = band * bandRows; y < end; ++y) {
      std::uint8_t* row = out->row(y);
      int sx = 0, sy = 0;
      source(0, y, &sx, &sy);
      // Along an output row the source moves by one pixel in a fixed direction.
      int nx = 0, ny = 0;
      source(outWidth > 1 ? 1 : 0, y, &nx, &ny);
      const int dx = nx - sx, dy = ny - sy;
      for (int x = 0; x < outWidth; ++x, sx += dx, sy += dy) {
        std::memcpy(row + static_cast<std::size_t>(x) * 4, image->row(sy) + static_cast<std::size_t>(sx) * 4, 4);
      }
    }
  });
  return out;
}

}  // namespace mirovale::codec

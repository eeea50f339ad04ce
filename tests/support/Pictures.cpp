/*
 * Writes the picture straight through libtiff as 8-bit RGBA with associated alpha, contiguous
 * samples and the given orientation tag, into a fresh temporary file. It then reads that file back
 * into a string and removes it. Any failure, from making the file to writing a row, gives an empty
 * string.
 */
#include "support/Pictures.h"

#include <tiffio.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace mirovale::test {

std::string tiffFileWithOrientation(const BitmapImage& image, int orientation) {
  char path[] = "/tmp/mirovale-test-XXXXXX.tiff";
  // The suffix length 5 keeps ".tiff" fixed, so only the six X's are replaced.
  int fd = mkstemps(path, 5);
  if (fd < 0) return "";
  // Only the name is needed: TIFFOpen opens the file again by path.
  close(fd);
  std::string out;
  if (TIFF* tif = TIFFOpen(path, "w")) {
    std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    // The chain of && stops at the first field libtiff refuses, and ok then skips the row loop.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.pixelsWide())) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.pixelsHigh())) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation) && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    std::vector<std::uint8_t> row(image.bytesPerRow());
    for (int y = 0; ok && y < image.pixelsHigh(); ++y) {
      // Each row is copied into a buffer of its own, bytesPerRow bytes long, because
      // TIFFWriteScanline takes a non-const buffer.
      std::copy(image.row(y), image.row(y) + row.size(), row.begin());
      ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    if (ok) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out = bytes.str();
    }
  }
  // Reached whether or not TIFFOpen or a write failed, so the temporary file is never left behind.
  unlink(path);
  return out;
}

}  // namespace mirovale::test

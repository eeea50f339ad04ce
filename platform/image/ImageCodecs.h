#pragma once
// One encoder and decoder per file type, each in the one file that wraps its library. Pictures
// are BitmapImage's: premultiplied alpha, top row first. Decoders check every size against
// the data and against BitmapImage's limits.

#include "platform/image/BitmapImage.h"

namespace mirovale::codec {

// Opaque pictures are written as RGB, others as RGBA with straight alpha.
std::optional<ImageData> encodePng(const BitmapImage& image);
std::unique_ptr<BitmapImage> decodePng(const std::uint8_t* data, std::size_t size);
// Whether a PNG file reads whole, within the size limits, without holding its pixels: the quick
// PngStreamCheck first, libpng's reading of every row where that is not sure.
bool checkPng(const std::uint8_t* data, std::size_t size);
// The same through libpng alone, a row at a time.
bool checkPngRows(const std::uint8_t* data, std::size_t size);

// Quality 0 to 100; transparent parts come out as over black.
std::optional<ImageData> encodeJpeg(const BitmapImage& image, int quality);
// With a minimum size, the picture may come out smaller than stored, by whole eighths, as long as
// it keeps at least that size (for thumbnails: much faster, and averaged, not sampled); the size
// limits apply to the size decoded. CMYK and YCCK files come out as RGB. A photo whose EXIF data
// records an orientation comes out upright, as viewers show it (the minimum size is the upright
// picture's).
std::unique_ptr<BitmapImage> decodeJpeg(const std::uint8_t* data, std::size_t size, int minWidth = 0, int minHeight = 0);

// At most 256 colours: exact when the picture has no more, median-cut otherwise.
std::optional<ImageData> encodeGif(const BitmapImage& image);
std::unique_ptr<BitmapImage> decodeGif(const std::uint8_t* data, std::size_t size);

// Written as RGBA with associated alpha, uncompressed. Read in any form libtiff reads; a file
// whose orientation tag says its rows are stored turned or mirrored comes out upright, as a JPEG
// with that EXIF orientation does.
std::optional<ImageData> encodeTiff(const BitmapImage& image);
std::unique_ptr<BitmapImage> decodeTiff(const std::uint8_t* data, std::size_t size);

// Straight alpha, as most decoders give it, made premultiplied in place.
void premultiplyAlpha(BitmapImage& image);

// Read only: BMP files come from other programs, never from us. Rows stored top-down or
// bottom-up, uncompressed or RLE-compressed.
std::unique_ptr<BitmapImage> decodeBmp(const std::uint8_t* data, std::size_t size);

}  // namespace mirovale::codec

#pragma once
// The orientation a camera or scanner records with a picture (how the stored rows are to be
// turned to show it upright: a JPEG's EXIF data, a TIFF file's own orientation tag, which share
// their values), and the picture turned that way.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/image/BitmapImage.h"

namespace mirovale::codec {

// The orientation, 1 (as stored) to 8, of an APP1 segment's data ("Exif", two NULs, then the TIFF
// structure, in either byte order): read as viewers read it, from the first directory's
// orientation tags stored as SHORT or LONG, the last of them counting. 1 when the data holds none,
// or when the one that counts holds another value.
int exifOrientation(const std::uint8_t* data, std::size_t size);

// Whether the orientation swaps the picture's width and height (5 to 8: turned a quarter).
inline bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The picture as viewers show it: 2 mirrored left to right, 3 turned half round, 4 mirrored top
// to bottom, 5 mirrored along the diagonal from the top left, 6 turned a quarter clockwise,
// 7 mirrored along the other diagonal, 8 turned a quarter anticlockwise. The picture itself for
// 1 or any other value; nothing when there is no memory for the turned one.
std::unique_ptr<BitmapImage> orientedImage(std::unique_ptr<BitmapImage> image, int orientation);

}  // namespace mirovale::codec

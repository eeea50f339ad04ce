#pragma once
// Resizing pictures: bicubic, the whole picture stretched to the new size; a picture made far
// smaller is first averaged down by a whole factor to no less than twice the new size.

#include <memory>

#include "platform/image/BitmapImage.h"

namespace mirovale {

// The picture at the new size; nothing for a size BitmapImage refuses or when scaling fails.
std::unique_ptr<BitmapImage> scaleBitmap(const BitmapImage& source, int width, int height);

}  // namespace mirovale

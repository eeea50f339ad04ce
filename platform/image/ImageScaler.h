#pragma once
// Resizing pictures: bicubic, the whole picture stretched to the new size.

#include <memory>

#include "platform/image/BitmapImage.h"

namespace mirovale {

// The picture at the new size; nothing for a size BitmapImage refuses or when scaling fails.
std::unique_ptr<BitmapImage> scaleBitmap(const BitmapImage& source, int width, int height);

}  // namespace mirovale

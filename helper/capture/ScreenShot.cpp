/*
 * Takes still pictures of the whole screen through this object's own frame and encodes them as
 * image files in memory: whole, stretched to a given size, or cropped to a rectangle. Both
 * instance operations grab through takeShot and encode with the shared encodingProperties. The
 * resizing path hands off to the static resizeBitmap, which rounds the size and checks it before
 * scaleBitmap. Cropping copies the part of each row that overlaps the screen into a new bitmap and
 * leaves the rest of that bitmap as it was created.
 */
#include "helper/capture/ScreenShot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/ImageScaler.h"

namespace mirovale {

namespace {

// Rounds to whole pixels, holding values far off the screen at a harmless distance.
long pixels(double v) { return std::lround(std::clamp(v, -1e9, 1e9)); }

}  // namespace

std::unique_ptr<ScreenShot> ScreenShot::create(Platform& platform, std::shared_ptr<OpenGLContext> context,
                                               std::int32_t width, std::int32_t height) {
  // Frame::create may give nothing; the object is made anyway, so hasFrame reports false and every
  // shot answers nothing.
  return std::unique_ptr<ScreenShot>(new ScreenShot(Frame::create(platform, std::move(context), width, height, nullptr)));
}

const ImageProperties& ScreenShot::encodingProperties() {
  // A function-local static, made once on the first call and shared by every later encoding.
  static const ImageProperties properties{0.5};
  return properties;
}

std::unique_ptr<BitmapImage> ScreenShot::takeShot() { return _frame ? _frame->screenshot() : nullptr; }

std::optional<ImageData> ScreenShot::resizeBitmap(const BitmapImage* bitmap, BitmapImageFileType type, Size resizeTo,
                                                  const ImageProperties& properties) {
  if (!bitmap) return std::nullopt;
  // Rejected before rounding, because clamping a NaN keeps the NaN, and lround has no defined
  // result for it.
  if (!std::isfinite(resizeTo.width) || !std::isfinite(resizeTo.height)) return std::nullopt;
  long width = pixels(resizeTo.width);
  long height = pixels(resizeTo.height);
  // The rounded size (99.6 x 0.4 becomes 100 x 0) is checked here, before it is narrowed to int.
  if (!BitmapImage::sizeAllowed(width, height)) return std::nullopt;
  // The picture is stretched to the target: its proportions are not kept.
  auto target = scaleBitmap(*bitmap, static_cast<int>(width), static_cast<int>(height));
  if (!target) return std::nullopt;
  return target->representationUsingType(type, properties);
}

std::optional<ImageData> ScreenShot::imageDataWithFileType(BitmapImageFileType type, std::optional<Size> resizeTo) {
  auto still = takeShot();
  if (!still) return std::nullopt;
  if (resizeTo) return resizeBitmap(still.get(), type, *resizeTo, encodingProperties());
  return still->representationUsingType(type, encodingProperties());
}

std::optional<ImageData> ScreenShot::imageDataWithFileType(BitmapImageFileType type, Rect cropRect) {
  auto still = takeShot();
  if (!still) {
    LOG_E("Failed to take shot");
    return std::nullopt;
  }
  // Checked for the same reason as the size in resizeBitmap: NaN would pass through pixels
  // unrounded.
  if (!std::isfinite(cropRect.x) || !std::isfinite(cropRect.y) || !std::isfinite(cropRect.width) ||
      !std::isfinite(cropRect.height)) {
    LOG_W("Crop rectangle is not a number");
    return std::nullopt;
  }
  long x = pixels(cropRect.x);
  long y = pixels(cropRect.y);
  // Never a picture larger than the screen, whatever size is asked for.
  long w = std::min<long>(pixels(cropRect.width), still->pixelsWide());
  long h = std::min<long>(pixels(cropRect.height), still->pixelsHigh());
  // Sizes that round to zero or below, such as a width of 0.4, give no picture.
  if (w < 1 || h < 1) {
    LOG_W("Crop rectangle %gx%g is empty", cropRect.width, cropRect.height);
    return std::nullopt;
  }
  auto target = BitmapImage::create(static_cast<int>(w), static_cast<int>(h));
  if (!target) return std::nullopt;
  // Rows are top first in both pictures, so the rectangle's y is the source row.
  long from = std::max(x, 0L);
  long to = std::min<long>(x + w, still->pixelsWide());
  // When the rectangle lies wholly left or right of the screen, to <= from and no row is copied.
  // Rows above or below the screen are skipped one by one.
  for (long row = 0; row < h && to > from; ++row) {
    long sy = y + row;
    if (sy < 0 || sy >= still->pixelsHigh()) continue;
    std::memcpy(target->row(static_cast<int>(row)) + (from - x) * 4, still->row(static_cast<int>(sy)) + from * 4,
                static_cast<std::size_t>(to - from) * 4);
  }
  return target->representationUsingType(type, encodingProperties());
}

}  // namespace mirovale

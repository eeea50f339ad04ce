// Resizing through libswscale.

#include "platform/image/ImageScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/Log.h"
#include "platform/image/PixelReduction.h"

namespace mirovale {

namespace {

// The scaler works fastest, and quietly, on rows that start on 16-byte boundaries.
constexpr std::size_t kAlign = 16;

// Rows of a picture at an aligned stride: the picture's own memory when its rows already are.
struct Plane {
  std::uint8_t* data = nullptr;
  int stride = 0;
  PixelMemory owned;

  bool wrap(std::uint8_t* pixels, int width, int height) {
    std::size_t row = static_cast<std::size_t>(width) * 4;
    if (row % kAlign == 0 && reinterpret_cast<std::uintptr_t>(pixels) % kAlign == 0) {
      data = pixels;
      stride = static_cast<int>(row);
      return true;
    }
    std::size_t padded = (row + kAlign - 1) / kAlign * kAlign;
    owned = allocatePixels(padded * height);
    if (!owned) return false;
    data = owned.get();
    stride = static_cast<int>(padded);
    return true;
  }
  bool isCopy() const { return owned != nullptr; }
};

}  // namespace

std::unique_ptr<BitmapImage> scaleBitmap(const BitmapImage& source, int width, int height) {
  auto target = BitmapImage::create(width, height);
  if (!target) return nullptr;
  int sw = source.pixelsWide();
  int sh = source.pixelsHigh();
  Plane from;
  Plane to;
  // Far smaller targets (a thumbnail of a screen) are scaled from an area average that keeps at
  // least twice their size: one cheap pass over the source instead of bicubic filters as wide as
  // the reduction, with as smooth a result.
  int factor = reductionFactor(sw, sh, 2 * width, 2 * height);
  if (factor > 1) {
    int rw = reducedSide(sw, factor), rh = reducedSide(sh, factor);
    std::size_t stride = (static_cast<std::size_t>(rw) * 4 + kAlign - 1) / kAlign * kAlign;
    from.owned = allocatePixels(stride * rh);
    if (!from.owned) return nullptr;
    from.data = from.owned.get();
    from.stride = static_cast<int>(stride);
    reducePixels(source.bitmapData(), source.bytesPerRow(), sw, sh, factor, from.data, stride);
    sw = rw;
    sh = rh;
  } else if (!from.wrap(const_cast<std::uint8_t*>(source.bitmapData()), sw, sh)) {
    return nullptr;
  } else if (from.isCopy()) {
    for (int y = 0; y < sh; ++y) std::memcpy(from.data + static_cast<std::size_t>(y) * from.stride, source.row(y), source.bytesPerRow());
  }
  if (!to.wrap(target->bitmapData(), width, height)) return nullptr;
  // Premultiplied samples scale correctly as four plain channels. The colour of every source pixel
  // is taken on its own: taken in pairs, the last pixel of an odd-width row was paired with the
  // memory past the row, whose old contents tinted the picture's right edge.
  SwsContext* scaler = sws_getContext(sw, sh, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                                      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (!scaler) {
    LOG_W("Cannot scale %dx%d to %dx%d", sw, sh, width, height);
    return nullptr;
  }
  const std::uint8_t* const inPlanes[4] = {from.data, nullptr, nullptr, nullptr};
  const int inStrides[4] = {from.stride, 0, 0, 0};
  std::uint8_t* const outPlanes[4] = {to.data, nullptr, nullptr, nullptr};
  const int outStrides[4] = {to.stride, 0, 0, 0};
  int rows = sws_scale(scaler, inPlanes, inStrides, 0, sh, outPlanes, outStrides);
  sws_freeContext(scaler);
  if (rows != height) return nullptr;
  if (to.isCopy()) {
    for (int y = 0; y < height; ++y) std::memcpy(target->row(y), to.data + static_cast<std::size_t>(y) * to.stride, target->bytesPerRow());
  }
  return target;
}

}  // namespace mirovale

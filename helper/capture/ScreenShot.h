#pragma once
// The screenshot object: still pictures of the whole screen, encoded as image files in memory at
// full size, resized, or cropped to a rectangle. It reads the screen through a still frame of its
// own, which has no pool and is never part of a recording. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "helper/capture/Frame.h"
#include "platform/Geometry.h"
#include "platform/image/BitmapImage.h"

namespace mirovale {

class ScreenShot {
 public:
  ScreenShot() = delete;
  // The object, also when its still frame cannot be made: every shot then answers nothing.
  static std::unique_ptr<ScreenShot> create(Platform& platform, std::shared_ptr<OpenGLContext> context,
                                            std::int32_t width, std::int32_t height);

  // The whole screen at the frame's size; nothing without a frame or when the grab fails.
  std::unique_ptr<BitmapImage> takeShot();
  // The whole screen encoded in that type, stretched to the size when one is given.
  std::optional<ImageData> imageDataWithFileType(BitmapImageFileType type, std::optional<Size> resizeTo);
  // The rectangle (y from the top of the screen) encoded in that type. Its size is bounded to the
  // screen's; what lies outside the screen is transparent.
  std::optional<ImageData> imageDataWithFileType(BitmapImageFileType type, Rect cropRect);
  // The bitmap stretched to the size (bicubic) and encoded; nothing for no bitmap, a size under
  // one pixel, or when scaling or encoding fails.
  static std::optional<ImageData> resizeBitmap(const BitmapImage* bitmap, BitmapImageFileType type, Size resizeTo,
                                               const ImageProperties& properties);
  // The properties of every encoding of the two instance operations: compression factor 0.5.
  static const ImageProperties& encodingProperties();

  bool hasFrame() const { return _frame != nullptr; }

 private:
  explicit ScreenShot(std::shared_ptr<Frame> frame) : _frame(std::move(frame)) {}
  std::shared_ptr<Frame> _frame;
};

}  // namespace mirovale

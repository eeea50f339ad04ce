#pragma once
// Screen pictures made into a recording's pictures: YUV 4:2:0 at the recorded size. A screen
// much larger than that is first averaged down by a whole factor to no less than the recorded
// size (one pass that reads each pixel once), converted to YUV 4:2:0 there, and scaled
// bicubically the rest of the way. A bicubic scale of the whole screen costs several times what
// the three steps together cost (five times at 3840x2160, twice and a half at 1920x1080).
//
// Threads: any, several at once; each scale takes a scaling context of its own from a small
// pool, so the encoder's write threads scale their frames side by side.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/WindowListImage.h"

struct AVFrame;
struct SwsContext;

namespace mirovale {

// One recorded picture, owning its frame.
class VideoPicture {
 public:
  explicit VideoPicture(AVFrame* frame) : frame_(frame) {}
  VideoPicture(VideoPicture&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }
  VideoPicture& operator=(VideoPicture&& other) noexcept;
  VideoPicture(const VideoPicture&) = delete;
  VideoPicture& operator=(const VideoPicture&) = delete;
  ~VideoPicture();

  AVFrame* frame() const { return frame_; }

 private:
  AVFrame* frame_;
};

class VideoScaler {
 public:
  // Pictures of sourceWidth x sourceHeight become width x height.
  VideoScaler(int sourceWidth, int sourceHeight, int width, int height);
  ~VideoScaler();
  VideoScaler(const VideoScaler&) = delete;
  VideoScaler& operator=(const VideoScaler&) = delete;

  // A picture of width x height pixels in `layout`, rows bytesPerRow apart, as a recorded
  // picture; alpha is dropped. A picture of another size than the source is cut or padded (black)
  // to it, read no further than its own pixels. Nothing when memory or a scaling context cannot
  // be had (logged).
  std::optional<VideoPicture> scale(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
                                    PixelLayout layout);

  // The whole factor the source is averaged down by before the bicubic step (1: none).
  int reduction() const { return factor_; }

 private:
  SwsContext* takeContext();
  void giveBack(SwsContext* context);

  const int sourceWidth_;
  const int sourceHeight_;
  const int width_;
  const int height_;
  const int factor_;
  std::mutex mutex_;
  std::vector<SwsContext*> idle_;  // under mutex_
};

}  // namespace mirovale

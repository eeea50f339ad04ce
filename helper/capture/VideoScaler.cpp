/*
 * Turns screen pictures of any size into YUV 4:2:0 frames at the recorded size. A picture is first
 * padded or cut to the source size, then averaged down by the whole factor worked out once in the
 * constructor, then converted to YUV. Only when the reduced size still differs from the recorded
 * size is it scaled bicubically with libswscale. Scaling contexts are pooled under a mutex:
 * takeContext hands out an idle one or makes a new one, and giveBack keeps at most eight.
 * VideoPicture owns its AVFrame and frees it when destroyed or move-assigned.
 */
#include "helper/capture/VideoScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/PixelReduction.h"
#include "platform/image/YuvConversion.h"

namespace mirovale {

namespace {

// Scaling contexts kept for reuse: about the number of write threads that scale at once. More
// keeps idle contexts; fewer makes scales set up new ones.
constexpr std::size_t kKeptContexts = 8;

}  // namespace

VideoPicture& VideoPicture::operator=(VideoPicture&& other) noexcept {
  // The self-assignment guard matters: without it the frame would be freed and then taken back as
  // a freed pointer.
  if (this != &other) {
    av_frame_free(&frame_);
    frame_ = other.frame_;
    other.frame_ = nullptr;
  }
  return *this;
}

VideoPicture::~VideoPicture() { av_frame_free(&frame_); }

VideoScaler::VideoScaler(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      factor_(reductionFactor(sourceWidth, sourceHeight, width, height)) {}

VideoScaler::~VideoScaler() {
  // Only idle contexts are in the pool to free; scale gives back each context it takes before
  // returning.
  for (SwsContext* context : idle_) sws_freeContext(context);
}

SwsContext* VideoScaler::takeContext() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      SwsContext* context = idle_.back();
      idle_.pop_back();
      return context;
    }
  }
  // Made outside the lock, so other scales need not wait while a context is set up. All contexts
  // share one set of sizes and formats, so any pooled context fits any scale of this scaler.
  return sws_getContext(reducedSide(sourceWidth_, factor_), reducedSide(sourceHeight_, factor_), AV_PIX_FMT_YUV420P,
                        width_, height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
}

void VideoScaler::giveBack(SwsContext* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Beyond eight idle contexts, a returned context is freed instead of kept.
  if (idle_.size() < kKeptContexts) {
    idle_.push_back(context);
  } else {
    sws_freeContext(context);
  }
}

namespace {

// A frame of planar YUV 4:2:0 of that size; nothing without memory.
std::optional<VideoPicture> newPicture(int width, int height) {
  VideoPicture picture(av_frame_alloc());
  AVFrame* frame = picture.frame();
  if (!frame) return std::nullopt;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  // Alignment 0 lets the library choose. On failure the picture's destructor frees the frame.
  if (av_frame_get_buffer(frame, 0) < 0) return std::nullopt;
  return picture;
}

YuvPlanes planesOf(AVFrame* frame) {
  return {frame->data[0], frame->data[1], frame->data[2], static_cast<std::size_t>(frame->linesize[0]),
          static_cast<std::size_t>(frame->linesize[1]), static_cast<std::size_t>(frame->linesize[2])};
}

}  // namespace

std::optional<VideoPicture> VideoScaler::scale(const std::uint8_t* pixels, int width, int height,
                                               std::size_t bytesPerRow, PixelLayout layout) {
  // Empty or negative sizes, or no pixels, give nothing.
  if (!pixels || width <= 0 || height <= 0 || sourceWidth_ <= 0 || sourceHeight_ <= 0) return std::nullopt;
  const std::uint8_t* source = pixels;
  std::size_t stride = bytesPerRow;
  PixelMemory padded;
  if (width != sourceWidth_ || height != sourceHeight_) {
    // Read no further than the pixels handed over: the top-left part that fits, black around it.
    std::size_t row = static_cast<std::size_t>(sourceWidth_) * 4;
    padded = allocatePixels(row * sourceHeight_);
    if (!padded) return std::nullopt;
    std::memset(padded.get(), 0, row * sourceHeight_);
    std::size_t copied = static_cast<std::size_t>(std::min(width, sourceWidth_)) * 4;
    for (int y = 0; y < std::min(height, sourceHeight_); ++y) {
      std::memcpy(padded.get() + y * row, pixels + y * bytesPerRow, copied);
    }
    source = padded.get();
    stride = row;
  }
  // 1. Averaged down by the whole factor, in the screen's own layout.
  const int reducedWidth = reducedSide(sourceWidth_, factor_);
  const int reducedHeight = reducedSide(sourceHeight_, factor_);
  PixelMemory reduced;
  // With factor 1 the source is read as it is, at its own stride.
  if (factor_ > 1) {
    std::size_t row = static_cast<std::size_t>(reducedWidth) * 4;
    reduced = allocatePixels(row * reducedHeight);
    if (!reduced) return std::nullopt;
    reducePixels(source, stride, sourceWidth_, sourceHeight_, factor_, reduced.get(), row);
    source = reduced.get();
    stride = row;
  }
  // 2. Converted to YUV 4:2:0, straight into the recorded picture when no scaling is left.
  const bool blueFirst = layout == PixelLayout::BGRX;
  auto picture = newPicture(width_, height_);
  if (!picture) return std::nullopt;
  // When the reduction lands exactly on the recorded size, no second frame and no scaling context
  // are needed.
  if (reducedWidth == width_ && reducedHeight == height_) {
    convertToYuv420(source, stride, reducedWidth, reducedHeight, blueFirst, planesOf(picture->frame()));
    return picture;
  }
  auto converted = newPicture(reducedWidth, reducedHeight);
  if (!converted) return std::nullopt;
  convertToYuv420(source, stride, reducedWidth, reducedHeight, blueFirst, planesOf(converted->frame()));
  // The padded and reduced buffers are released before the bicubic step, since only the converted
  // frame is read from here on.
  padded.reset();
  reduced.reset();
  // 3. Scaled bicubically the rest of the way.
  SwsContext* context = takeContext();
  if (!context) {
    LOG_E("Unable to create sws context");
    return std::nullopt;
  }
  AVFrame* in = converted->frame();
  AVFrame* out = picture->frame();
  // The whole converted picture is one slice, from row 0 through reducedHeight rows.
  sws_scale(context, in->data, in->linesize, 0, reducedHeight, out->data, out->linesize);
  // Returned to the pool only after a successful take; when none could be had there is nothing to
  // give back.
  giveBack(context);
  return picture;
}

}  // namespace mirovale

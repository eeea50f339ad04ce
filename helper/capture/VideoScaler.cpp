#include "helper/capture/VideoScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/image/PixelReduction.h"

namespace mirovale {

namespace {

// Scaling contexts kept for reuse: about the number of write threads that scale at once. More
// keeps idle contexts; fewer makes scales set up new ones.
constexpr std::size_t kKeptContexts = 8;

}  // namespace

VideoPicture& VideoPicture::operator=(VideoPicture&& other) noexcept {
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
  for (auto& idle : idle_) sws_freeContext(idle.context);
}

SwsContext* VideoScaler::takeContext(PixelLayout layout) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.layout == layout; });
    if (it != idle_.end()) {
      SwsContext* context = it->context;
      idle_.erase(it);
      return context;
    }
  }
  AVPixelFormat format = layout == PixelLayout::BGRX ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_RGBA;
  return sws_getContext(reducedSide(sourceWidth_, factor_), reducedSide(sourceHeight_, factor_), format, width_,
                        height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
}

void VideoScaler::giveBack(SwsContext* context, PixelLayout layout) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.size() < kKeptContexts) {
    idle_.push_back({context, layout});
  } else {
    sws_freeContext(context);
  }
}

std::optional<VideoPicture> VideoScaler::scale(const std::uint8_t* pixels, int width, int height,
                                               std::size_t bytesPerRow, PixelLayout layout) {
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
  PixelMemory reduced;
  int reducedHeight = sourceHeight_;
  if (factor_ > 1) {
    reducedHeight = reducedSide(sourceHeight_, factor_);
    std::size_t row = static_cast<std::size_t>(reducedSide(sourceWidth_, factor_)) * 4;
    reduced = allocatePixels(row * reducedHeight);
    if (!reduced) return std::nullopt;
    reducePixels(source, stride, sourceWidth_, sourceHeight_, factor_, reduced.get(), row);
    source = reduced.get();
    stride = row;
  }
  padded.reset();

  VideoPicture picture(av_frame_alloc());
  AVFrame* frame = picture.frame();
  if (!frame) return std::nullopt;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width_;
  frame->height = height_;
  if (av_frame_get_buffer(frame, 0) < 0) return std::nullopt;
  SwsContext* context = takeContext(layout);
  if (!context) {
    LOG_E("Unable to create sws context");
    return std::nullopt;
  }
  const std::uint8_t* planes[1] = {source};
  const int strides[1] = {static_cast<int>(stride)};
  sws_scale(context, planes, strides, 0, reducedHeight, frame->data, frame->linesize);
  giveBack(context, layout);
  return picture;
}

}  // namespace mirovale

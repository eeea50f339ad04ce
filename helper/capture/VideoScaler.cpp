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
  return sws_getContext(reducedSide(sourceWidth_, factor_), reducedSide(sourceHeight_, factor_), AV_PIX_FMT_YUV420P,
                        width_, height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
}

void VideoScaler::giveBack(SwsContext* context) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  if (av_frame_get_buffer(frame, 0) < 0) return std::nullopt;
  return picture;
}

// The reduced screen in YUV 4:2:0 on its way to the bicubic step, in reused memory: a block of
// its size costs page faults on first touch. Rows start on 64-byte boundaries, as the scaler's
// fastest code wants them.
struct ReducedPicture {
  PixelMemory memory;
  YuvPlanes planes{};

  static std::optional<ReducedPicture> create(int width, int height) {
    constexpr std::size_t kAlign = 64;
    auto aligned = [](std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
    const std::size_t lumaStride = aligned(static_cast<std::size_t>(width));
    const std::size_t chromaStride = aligned(static_cast<std::size_t>(width + 1) / 2);
    const std::size_t lumaBytes = lumaStride * static_cast<std::size_t>(height);
    const std::size_t chromaBytes = chromaStride * static_cast<std::size_t>((height + 1) / 2);
    ReducedPicture picture;
    picture.memory = allocatePixels(lumaBytes + 2 * chromaBytes);
    if (!picture.memory) return std::nullopt;
    std::uint8_t* at = picture.memory.get();
    picture.planes = {at, at + lumaBytes, at + lumaBytes + chromaBytes, lumaStride, chromaStride, chromaStride};
    return picture;
  }
};

YuvPlanes planesOf(AVFrame* frame) {
  return {frame->data[0], frame->data[1], frame->data[2], static_cast<std::size_t>(frame->linesize[0]),
          static_cast<std::size_t>(frame->linesize[1]), static_cast<std::size_t>(frame->linesize[2])};
}

}  // namespace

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
  // 1 and 2. Averaged down by the whole factor and converted to YUV 4:2:0 in one pass over the
  // screen, straight into the recorded picture when no scaling is left.
  const int reducedWidth = reducedSide(sourceWidth_, factor_);
  const int reducedHeight = reducedSide(sourceHeight_, factor_);
  const bool blueFirst = layout == PixelLayout::BGRX;
  auto picture = newPicture(width_, height_);
  if (!picture) return std::nullopt;
  if (reducedWidth == width_ && reducedHeight == height_) {
    reduceToYuv420(source, stride, sourceWidth_, sourceHeight_, factor_, blueFirst, planesOf(picture->frame()));
    return picture;
  }
  auto converted = ReducedPicture::create(reducedWidth, reducedHeight);
  if (!converted) return std::nullopt;
  reduceToYuv420(source, stride, sourceWidth_, sourceHeight_, factor_, blueFirst, converted->planes);
  padded.reset();
  // 3. Scaled bicubically the rest of the way.
  SwsContext* context = takeContext();
  if (!context) {
    LOG_E("Unable to create sws context");
    return std::nullopt;
  }
  const std::uint8_t* const in[4] = {converted->planes.y, converted->planes.u, converted->planes.v, nullptr};
  const int inStrides[4] = {static_cast<int>(converted->planes.yStride), static_cast<int>(converted->planes.uStride),
                            static_cast<int>(converted->planes.vStride), 0};
  AVFrame* out = picture->frame();
  sws_scale(context, in, inStrides, 0, reducedHeight, out->data, out->linesize);
  giveBack(context);
  return picture;
}

}  // namespace mirovale

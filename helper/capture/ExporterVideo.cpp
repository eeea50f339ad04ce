// The encoder's video writes: each grabbed frame read and encoded on a thread of its own.

#include "helper/capture/Exporter.h"
#include "helper/capture/Frame.h"
#include "helper/capture/FramePool.h"
#include "helper/capture/Lion.h"
#include "platform/Log.h"

namespace mirovale {

void Exporter::writeVideoFrameInThread(std::shared_ptr<Frame> frame) {
  if (!frame) return;
  std::uint64_t turn = videoTurns_.issued++;
  auto self = shared_from_this();
  bool started = writes_.spawn("rec:vwrite", [self, frame, turn] { self->writeVideoFrame(frame, turn); });
  if (!started) {
    LOG_E("Unable to start video write thread");
    abandonTurn(videoTurns_, turn);
    // The pool keeps all its frames.
    if (FramePool* pool = frame->frameController()) pool->addFreeFrame(frame);
  }
}

void Exporter::writeVideoFrame(const std::shared_ptr<Frame>& frame, std::uint64_t turn) {
  // The pixels are fetched before the write takes the encoder: reading the screen (from 10.7)
  // or mapping the frame's buffer (before) needs no encoder, and so overlaps the encoding of
  // the frames before it. The frame is this thread's alone until it goes back to its pool.
  std::optional<ScreenImage> picture;
  const std::uint8_t* pixels = nullptr;
  int width = frame->width();
  int height = frame->height();
  std::size_t bytesPerRow = static_cast<std::size_t>(width) * 4;
  PixelLayout layout = PixelLayout::RGBA;
  if (gIsLion) {
    // In the screen's own layout: the scaler converts it while it scales, in one pass.
    picture = frame->recordingPicture();
    if (picture && picture->data) {
      pixels = picture->data.get();
      width = picture->width;
      height = picture->height;
      bytesPerRow = picture->bytesPerRow;
      layout = picture->layout;
    }
  } else {
    pixels = frame->lockScreenGrabData();
  }

  std::unique_lock<std::mutex> lock(encoderLock);
  waitForTurn(lock, videoTurns_, turn);
  if (open_ && pixels) {
    bool written = writer_.writeVideo(pixels, width, height, bytesPerRow, frame->frameTime(), layout);
    _writtenFrame = _writtenFrame || written;
  }
  picture.reset();
  frame->releaseScreenGrabData();
  if (FramePool* pool = frame->frameController()) pool->addFreeFrame(frame);
  endTurn(videoTurns_);
}

}  // namespace mirovale

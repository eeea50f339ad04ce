// The encoder's video writes: each grabbed frame read and encoded on a thread of its own.

#include "helper/capture/Exporter.h"
#include "helper/capture/Frame.h"
#include "helper/capture/FramePool.h"
#include "helper/capture/Lion.h"
#include "platform/Log.h"

namespace mirovale {

void Exporter::writeVideoFrameInThread(std::shared_ptr<Frame> frame) {
  if (!frame) return;
  std::uint64_t turn = frame->writeTurn().value_or(0);
  if (!frame->writeTurn()) turn = takeVideoTurn();
  auto self = shared_from_this();
  bool started = writes_.spawn("rec:vwrite", [self, frame, turn] { self->writeVideoFrame(frame, turn); });
  if (!started) {
    LOG_E("Unable to start video write thread");
    abandonTurn(videoTurns_, turn);
    ++lostPictures_;
    // The pool keeps all its frames, and the picture no write takes holds no room.
    frame->dropRecordingPicture();
    if (FramePool* pool = frame->frameController()) pool->addFreeFrame(frame);
  }
}

std::optional<VideoPicture> Exporter::scaledPicture(Frame& frame) {
  if (gIsLion) {
    // The picture the grab read at its tick; a frame handed over without a recording grab is
    // read now.
    auto screen = frame.takeRecordingPicture();
    if (!screen) screen = frame.recordingPicture();
    if (!screen || !screen->data) return std::nullopt;
    return scaler_.scale(screen->data.get(), screen->width, screen->height, screen->bytesPerRow, screen->layout);
  }
  std::optional<VideoPicture> picture;
  if (const std::uint8_t* pixels = frame.lockScreenGrabData()) {
    picture = scaler_.scale(pixels, frame.width(), frame.height(), static_cast<std::size_t>(frame.width()) * 4,
                            PixelLayout::RGBA);
  }
  frame.releaseScreenGrabData();
  return picture;
}

void Exporter::writeVideoFrame(const std::shared_ptr<Frame>& frame, std::uint64_t turn) {
  // The screen picture is scaled into the recorded picture before the write takes the encoder,
  // so the write threads of several frames scale side by side; only encoding and writing the
  // file take turns. The frame is this thread's alone until it goes back to its pool.
  auto picture = scaledPicture(*frame);

  std::unique_lock<std::mutex> lock(encoderLock);
  waitForTurn(lock, videoTurns_, turn);
  if (open_ && picture) {
    // Waits while the writer thread has its fill of pictures to encode; it takes no lock of ours.
    bool handedOver = muxer_.addPicture(std::move(*picture), frame->frameTime());
    _writtenFrame = _writtenFrame || handedOver;
    if (!handedOver) ++lostPictures_;
  } else {
    ++lostPictures_;
  }
  if (FramePool* pool = frame->frameController()) pool->addFreeFrame(frame);
  endTurn(videoTurns_);
}

}  // namespace mirovale

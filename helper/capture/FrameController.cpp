#include "helper/capture/FrameController.h"

#include "helper/capture/Frame.h"
#include "helper/capture/FrameArray.h"

namespace mirovale {

std::shared_ptr<FrameController> FrameController::create(Platform& platform, std::shared_ptr<OpenGLContext> context,
                                                         std::int32_t width, std::int32_t height) {
  std::shared_ptr<FrameController> pool(new FrameController());
  for (int i = 0; i < kFrameCount; ++i) {
    if (auto frame = Frame::create(platform, context, width, height, pool.get())) {
      pool->addFreeFrame(std::move(frame));
      ++pool->frameCount_;
    }
  }
  return pool;
}

std::shared_ptr<Frame> FrameController::getLastFreeFrame() {
  std::lock_guard<std::mutex> lock(_freeMutex);
  return frame_array::getLastAndRemove(_freeArray);
}

std::shared_ptr<Frame> FrameController::getLastFilledFrame() {
  std::lock_guard<std::mutex> lock(_completeMutex);
  return frame_array::getLastAndRemove(_completeArray);
}

void FrameController::addFreeFrame(std::shared_ptr<Frame> frame) {
  std::lock_guard<std::mutex> lock(_freeMutex);
  frame_array::addItem(_freeArray, std::move(frame));
}

void FrameController::addFilledFrame(std::shared_ptr<Frame> frame) {
  std::lock_guard<std::mutex> lock(_completeMutex);
  // Grabs held up together end in any order; their frames still come out in the order of their
  // ticks, so the write handed each one never waits for a frame queued behind it.
  frame_array::addInOrder(_completeArray, std::move(frame), [](const auto& queued, const auto& added) {
    return queued->writeTurn() && added->writeTurn() && *queued->writeTurn() > *added->writeTurn();
  });
}

std::size_t FrameController::freeCount() const {
  std::lock_guard<std::mutex> lock(_freeMutex);
  return _freeArray.size();
}

std::size_t FrameController::filledCount() const {
  std::lock_guard<std::mutex> lock(_completeMutex);
  return _completeArray.size();
}

}  // namespace mirovale

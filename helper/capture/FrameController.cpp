#include "helper/capture/FrameController.h"

#include "helper/capture/Frame.h"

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

namespace {

std::shared_ptr<Frame> takeOldest(std::deque<std::shared_ptr<Frame>>& queue, std::mutex& mutex) {
  std::lock_guard<std::mutex> lock(mutex);
  if (queue.empty()) return nullptr;
  auto frame = std::move(queue.back());
  queue.pop_back();
  return frame;
}

}  // namespace

std::shared_ptr<Frame> FrameController::getLastFreeFrame() { return takeOldest(_freeArray, _freeMutex); }
std::shared_ptr<Frame> FrameController::getLastFilledFrame() { return takeOldest(_completeArray, _completeMutex); }

void FrameController::addFreeFrame(std::shared_ptr<Frame> frame) {
  std::lock_guard<std::mutex> lock(_freeMutex);
  _freeArray.push_front(std::move(frame));
}

void FrameController::addFilledFrame(std::shared_ptr<Frame> frame) {
  std::lock_guard<std::mutex> lock(_completeMutex);
  _completeArray.push_front(std::move(frame));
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

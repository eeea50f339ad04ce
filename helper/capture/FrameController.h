#pragma once
// The frame pool of one recording: its frames, each always in exactly one place: the free queue,
// a grab thread, the filled queue or a video write. The free queue is first in, first out; the
// filled queue hands its frames out in the order of their ticks (first in, first out for frames
// without one). Each has a lock of its own held for one push or pop.
//
// Threads: queue operations from any thread; the pool is made on the main thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "helper/capture/FramePool.h"

namespace mirovale {

class Frame;
class OpenGLContext;
struct Platform;

class FrameController : public FramePool {
 public:
  // Frames of one recording: at most this many are grabbed, waiting or being encoded at once,
  // so it bounds the memory (before 10.7 each frame holds a screen-sized buffer) and the work in
  // flight; fewer frames make ticks find none free sooner when encoding falls behind.
  static constexpr int kFrameCount = 20;

  // Frames that cannot be made are left out, possibly all of them. Main thread.
  static std::shared_ptr<FrameController> create(Platform& platform, std::shared_ptr<OpenGLContext> context,
                                                 std::int32_t width, std::int32_t height);
  FrameController(const FrameController&) = delete;
  FrameController& operator=(const FrameController&) = delete;

  // The frame that has waited longest, or nothing when the queue is empty.
  std::shared_ptr<Frame> getLastFreeFrame();
  std::shared_ptr<Frame> getLastFilledFrame();
  void addFreeFrame(std::shared_ptr<Frame> frame) override;
  void addFilledFrame(std::shared_ptr<Frame> frame) override;

  std::size_t freeCount() const;
  std::size_t filledCount() const;
  // How many frames the pool was able to make.
  std::size_t frameCount() const { return frameCount_; }

 private:
  FrameController() = default;

  std::deque<std::shared_ptr<Frame>> _freeArray;      // newest at the front
  std::deque<std::shared_ptr<Frame>> _completeArray;  // newest at the front
  mutable std::mutex _freeMutex;
  mutable std::mutex _completeMutex;
  std::size_t frameCount_ = 0;
};

}  // namespace mirovale

#pragma once
// What a recording frame hands itself back to after its grab: the two queues of the frame pool
// it belongs to. The pool of a recording implements it.

#include <memory>

namespace mirovale {

class Frame;

class FramePool {
 public:
  virtual ~FramePool() = default;
  // Any thread: each takes its own queue's lock for the one push.
  virtual void addFilledFrame(std::shared_ptr<Frame> frame) = 0;
  virtual void addFreeFrame(std::shared_ptr<Frame> frame) = 0;
};

}  // namespace mirovale

#pragma once
// The run loop on the system's clocks: timers on the monotonic clock, now() on the wall clock.

#include "platform/QueueRunLoop.h"

namespace mirovale {

class SystemRunLoop : public QueueRunLoop {
 public:
  double now() const override;

 protected:
  double loopTime() const override;
  void waitUntil(std::unique_lock<std::mutex>& lock, double deadline) override;
};

}  // namespace mirovale

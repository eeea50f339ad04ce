#pragma once
// The run loop on a virtual clock: waiting for a timer moves the clock straight to it, so tests
// of timed behaviour run at once and always the same way.

#include <atomic>

#include "platform/QueueRunLoop.h"

namespace mirovale {

class SimRunLoop : public QueueRunLoop {
 public:
  // A fixed start, some time in 2026 after the reference date.
  explicit SimRunLoop(double start = 820000000.0) : start_(start) {}
  double now() const override { return start_ + clock_.load(); }
  // Virtual seconds since the loop was made.
  double elapsed() const { return clock_.load(); }
  // Moves the clock on without running anything, as time passes inside a call that holds the
  // main thread (a device slow to start). Any thread.
  void advance(double seconds) { clock_.fetch_add(seconds); }

 protected:
  double loopTime() const override { return clock_.load(); }
  void waitUntil(std::unique_lock<std::mutex>& lock, double deadline) override;

 private:
  double start_;
  std::atomic<double> clock_{0};
};

}  // namespace mirovale

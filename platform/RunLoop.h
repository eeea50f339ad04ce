#pragma once
// The main thread's run loop: tasks posted from any thread, one-shot timers, and the one clock.

#include <cstdint>
#include <functional>

namespace mirovale {

class RunLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;

  virtual ~RunLoop() = default;

  // Seconds since the reference date, 1 January 2001 00:00:00 UTC. Any thread.
  virtual double now() const = 0;
  // Runs the task on the main thread on a later turn of the loop. Any thread.
  virtual void post(Task task) = 0;
  // A one-shot timer; main thread.
  virtual TimerId schedule(double delaySeconds, Task task) = 0;
  // Answers whether the timer was still pending. Main thread.
  virtual bool cancel(TimerId timer) = 0;
  virtual bool isPending(TimerId timer) const = 0;

  // Main thread: turns the loop for that many seconds (of the loop's clock).
  virtual void runFor(double seconds) = 0;
  // Main thread: turns the loop until nothing is posted and no timer is pending.
  virtual void drain() = 0;
  // Main thread: turns the loop until stop() is called.
  virtual void run() = 0;
  // Any thread.
  virtual void stop() = 0;
};

}  // namespace mirovale

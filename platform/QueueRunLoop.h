#pragma once
// The run loop's task queue and timer heap, shared by the real loop and the simulation; they
// differ only in their clock and in how they wait for the next timer.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/RunLoop.h"

namespace mirovale {

class QueueRunLoop : public RunLoop {
 public:
  void post(Task task) override;
  TimerId schedule(double delaySeconds, Task task) override;
  bool cancel(TimerId timer) override;
  bool isPending(TimerId timer) const override;
  void runFor(double seconds) override;
  void drain() override;
  void run() override;
  void stop() override;

 protected:
  // The loop's own time in seconds, only compared with itself.
  virtual double loopTime() const = 0;
  // Waits, with the lock held on entry and exit, until `deadline` or until woken.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, double deadline) = 0;
  std::condition_variable wake_;

 private:
  // Runs what is due; answers whether it ran anything.
  bool turn(std::unique_lock<std::mutex>& lock);
  double nextDeadline() const;

  mutable std::mutex mutex_;
  std::deque<Task> posted_;
  std::multimap<double, std::pair<TimerId, Task>> timers_;
  TimerId nextTimer_ = 1;
  bool stopped_ = false;
};

}  // namespace mirovale

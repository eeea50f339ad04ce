/*
 * Runs posted tasks and one-shot timers under one mutex. Each turn runs the batch of posted tasks,
 * then every timer that is due, and drops the lock around each task. runFor, drain and run repeat
 * turns and differ only in when they stop; the subclass's waitUntil does the waiting between
 * turns.
 */
#include "platform/QueueRunLoop.h"

#include <limits>

namespace mirovale {

void QueueRunLoop::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(task));
  }
  wake_.notify_all();
}

RunLoop::TimerId QueueRunLoop::schedule(double delaySeconds, Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  TimerId id = nextTimer_++;
  // A negative delay counts as zero. Timers with the same deadline run in the order they were
  // scheduled, since the multimap keeps equal keys in insertion order.
  timers_.emplace(loopTime() + (delaySeconds > 0 ? delaySeconds : 0), std::make_pair(id, std::move(task)));
  wake_.notify_all();
  return id;
}

bool QueueRunLoop::cancel(TimerId timer) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == timer) {
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

bool QueueRunLoop::isPending(TimerId timer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : timers_) {
    if (entry.second.first == timer) return true;
  }
  return false;
}

double QueueRunLoop::nextDeadline() const {
  return timers_.empty() ? std::numeric_limits<double>::infinity() : timers_.begin()->first;
}

bool QueueRunLoop::turn(std::unique_lock<std::mutex>& lock) {
  bool ran = false;
  // Posted tasks first, only those that were there when the turn began.
  std::deque<Task> tasks;
  // Swapping takes only the current batch, so a task that posts again runs on a later turn and
  // cannot loop here forever. Dropping the lock lets a task post or schedule.
  tasks.swap(posted_);
  for (auto& task : tasks) {
    lock.unlock();
    task();
    lock.lock();
    ran = true;
  }
  // The clock is read again for each timer, so a zero-delay timer scheduled by a due timer runs in
  // this same turn.
  while (!timers_.empty() && timers_.begin()->first <= loopTime()) {
    Task task = std::move(timers_.begin()->second.second);
    timers_.erase(timers_.begin());
    lock.unlock();
    task();
    lock.lock();
    ran = true;
  }
  return ran;
}

void QueueRunLoop::runFor(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  double end = loopTime() + seconds;
  // stopped_ is cleared on entry, so a stop() made before this call has no effect on it.
  stopped_ = false;
  while (!stopped_) {
    turn(lock);
    if (!posted_.empty()) continue;
    double now = loopTime();
    if (now >= end) break;
    waitUntil(lock, std::min(end, nextDeadline()));
  }
}

void QueueRunLoop::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_ = false;
  while (!stopped_) {
    turn(lock);
    if (!posted_.empty()) continue;
    if (timers_.empty()) break;
    waitUntil(lock, nextDeadline());
  }
}

void QueueRunLoop::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_ = false;
  while (!stopped_) {
    turn(lock);
    if (!posted_.empty() || stopped_) continue;
    waitUntil(lock, nextDeadline());
  }
}

void QueueRunLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace mirovale

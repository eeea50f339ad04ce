/*
 * Counts detached threads in a state they share. spawn raises the count before a thread starts,
 * and each thread lowers it once its work has returned, waking waiters at zero. wait and waitFor
 * block until that happens.
 */
#include "helper/capture/ThreadGroup.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/Thread.h"

namespace mirovale {

bool ThreadGroup::spawn(const char* name, std::function<void()> work) {
  // The thread holds its own reference, so the state outlives the group if the thread ends later.
  auto state = state_;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Counted before the thread starts, so a wait right after spawn cannot see zero too early.
    ++state->running;
  }
  try {
    std::thread([state, name, work = std::move(work)]() mutable {
      setCurrentThreadName(name);
      work();
      // What the work captured goes before the group hears that it is done.
      work = nullptr;
      std::lock_guard<std::mutex> lock(state->mutex);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (--state->running == 0) state->idle.notify_all();
    return false;
  }
  return true;
}

void ThreadGroup::wait() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->running == 0; });
}

bool ThreadGroup::waitFor(double seconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // False when the time runs out with threads still counted; the predicate also guards against
  // spurious wakeups.
  return state_->idle.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_->running == 0; });
}

std::size_t ThreadGroup::running() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

}  // namespace mirovale

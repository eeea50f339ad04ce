#pragma once
// Detached threads of one recording, counted, so that the recording can wait until none of them
// runs any more before its objects go (a grab or write thread may outlive the tick that started
// it, but never the recording).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace mirovale {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs the work on a new detached thread of that name; answers NO, running nothing, when no
  // thread can be started. The work must give up what it holds before it returns: the group
  // counts it as finished as soon as it has returned. Any thread.
  bool spawn(const char* name, std::function<void()> work);
  // Returns when no thread of the group runs. Any thread but one of the group's.
  void wait();
  // The same, for at most that long: whether none runs.
  bool waitFor(double seconds);
  std::size_t running() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  // Threads share the state, so the last one may end after the group has gone.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mirovale

#pragma once
// The thread "clip:read", the only one that uses the reader's display connection: reads of the
// clipboard run there one after another, in the order asked, so that the threads that ask never
// wait on another program unless they choose to (runAndWait).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mirovale {

class X11SelectionReader;

class X11ClipboardReads {
 public:
  using Task = std::function<void(X11SelectionReader&)>;

  explicit X11ClipboardReads(std::unique_ptr<X11SelectionReader> reader);
  // Cancels what is under way or asked, then stops the thread.
  ~X11ClipboardReads();
  X11ClipboardReads(const X11ClipboardReads&) = delete;
  X11ClipboardReads& operator=(const X11ClipboardReads&) = delete;

  // Any thread. Runs the task on the thread after those asked before.
  void post(Task task);
  // Any thread but the reading one. Runs the task there and waits until it has run.
  void runAndWait(const Task& task);
  // Any thread but the reading one. The tasks under way or asked run with every wait for the
  // owner ended at once (they find nothing); answers once they have run.
  void cancel();

 private:
  void run();

  std::unique_ptr<X11SelectionReader> reader_;
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::uint64_t, Task>> tasks_;
  std::uint64_t asked_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t cancelledUpTo_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mirovale

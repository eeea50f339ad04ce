#pragma once
// The movie's input lines, read from a descriptor on a thread of their own ("movie:input") into a
// bounded queue that the main thread takes them from. The reader waits while the queue is full,
// so a script that runs ahead of the program, or waits with "#wait", holds little memory however
// long it is. A line longer than its limit is skipped up to its end with a W line: it is never
// held whole.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mirovale {

class LineReader {
 public:
  struct Limits {
    // Lines and bytes waiting at once; one longer line may wait alone. Raising them lets input
    // that runs ahead hold more memory; lowering them makes the reader wait for the program
    // sooner. No line is ever dropped at the bound.
    std::size_t queuedLines = 64;
    std::size_t queuedBytes = std::size_t{16} << 20;
    // No movie call is longer; a longer line would take memory without bound.
    std::size_t lineBytes = std::size_t{256} << 20;
  };

  // Starts reading `fd`, which stays the caller's. `ready` runs on the reader thread whenever
  // lines, or the end of the input, wait where nothing waited before.
  static std::shared_ptr<LineReader> start(int fd, std::function<void()> ready, Limits limits);
  static std::shared_ptr<LineReader> start(int fd, std::function<void()> ready);
  ~LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Main thread. The next line, without its line end; nothing when none waits.
  std::optional<std::string> take();
  // Whether the input has ended and every line was taken.
  bool finished() const;
  // No line is handed out or read any more and `ready` runs no more; the reader thread ends at
  // its next read (a read cannot be woken).
  void close();

 private:
  LineReader(int fd, std::function<void()> ready, Limits limits)
      : fd_(fd), limits_(limits), ready_(std::move(ready)) {}
  // The reader thread.
  void run();
  // Queues a complete line, waiting for room; false once closed.
  bool push(std::string line);

  int fd_;
  Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> lines_;  // under mutex_
  std::size_t queuedBytes_ = 0;    // under mutex_
  bool ended_ = false;             // under mutex_
  bool closed_ = false;            // under mutex_
  std::function<void()> ready_;    // called under mutex_
};

}  // namespace mirovale

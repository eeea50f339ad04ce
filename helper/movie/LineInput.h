#pragma once
// The input side of the movie line protocol: a thread of its own ("movie:input") reads the lines
// of a stream and hands each to the run loop, where the movie view runs it. The thread may still
// be waiting for a line when the program ends; once closed, nothing it reads runs any more.

#include <functional>
#include <istream>
#include <memory>
#include <mutex>

#include "platform/RunLoop.h"

namespace mirovale {

class LineMovieView;

class LineInput {
 public:
  // Starts reading. `atEnd` runs on the main thread at the end of the input, once every line
  // read before has run (after its "#wait"s).
  static std::shared_ptr<LineInput> start(std::istream& in, std::shared_ptr<LineMovieView> view, RunLoop& loop,
                                          std::function<void()> atEnd);
  // Main thread, before the loop goes away: lines read from now on are dropped.
  void close();

 private:
  void post(RunLoop::Task task);

  std::mutex mutex_;
  RunLoop* loop_ = nullptr;
};

}  // namespace mirovale

#pragma once
// The input side of the movie line protocol, as both programs wire it: a LineReader on the
// descriptor (a thread of its own, a bounded queue) whose lines the movie view takes on the main
// thread whenever it is free for one. The reader may still be waiting for a line when the
// program ends; once closed, nothing it reads runs any more.

#include <functional>
#include <memory>

#include "platform/RunLoop.h"

namespace mirovale {

class LineMovieView;
class LineReader;

class LineInput {
 public:
  // Starts reading `fd`; lines run once `loop` runs. `atEnd` runs on the main thread at the end
  // of the input, once every line read before has run (after its "#wait"s).
  static std::shared_ptr<LineInput> start(int fd, std::shared_ptr<LineMovieView> view, RunLoop& loop,
                                          std::function<void()> atEnd);
  // Main thread, before the loop goes away: no line runs any more, and the loop is not posted to.
  void close();

 private:
  std::shared_ptr<LineReader> reader_;
  bool closed_ = false;  // main thread
};

}  // namespace mirovale

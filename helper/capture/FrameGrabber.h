#pragma once
// The recording grabs of one recording, read one after the other on one thread ("rec:grab") in
// the order of their ticks. A tick asks for the grab of its frame; the thread reads the screen
// for the newest tick that asked. A tick whose grab has not begun when a newer tick asks is given
// up, so a grab begins within about a refresh of its tick on a machine that keeps up, and no
// picture shows an earlier screen than the picture before it. A grab that cannot begin by its
// deadline (the thread held up, no room for its picture) gives its tick no picture either.
//
// Threads: request on the display-link thread; finish on the main thread; the outcome on the
// grab thread, or on the display-link thread for a request given up there.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "helper/capture/ThreadGroup.h"

namespace mirovale {

class Frame;

class FrameGrabber {
 public:
  struct Request {
    std::shared_ptr<Frame> frame;  // set to its tick's time and turn
    std::int64_t slot = 0;         // the tick's refresh since the recording's first
    double deadline = 0;           // platform clock: the latest moment its read may begin
    // The frame's write turn as its tick set it, kept here: a frame back in the free queue may
    // already carry a later tick's.
    std::optional<std::uint64_t> writeTurn;
  };
  // Told once for every request: whether its frame now holds the tick's picture (and is in the
  // filled queue), or not (and is back in the free queue).
  using Outcome = std::function<void(const Request&, bool read)>;

  // Nothing when the thread cannot be started.
  static std::unique_ptr<FrameGrabber> create(Outcome outcome);
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;
  // Finishes as finish does, with nothing to do meanwhile.
  ~FrameGrabber();

  // Asks for the frame's grab; a request still waiting is given up. Display-link thread.
  void request(Request request);
  // Lets the thread read what was asked for last, then end; returns when it has ended, calling
  // `meanwhile` every few milliseconds until then (a grab may wait for room that only the writes
  // of frames filled before it make). Main thread, once no tick comes any more.
  void finish(const std::function<void()>& meanwhile = {});

 private:
  explicit FrameGrabber(Outcome outcome);
  void run();
  // Puts the frame of a request that is not read back into its pool and says so.
  void giveUp(const Request& request);

  Outcome outcome_;
  ThreadGroup thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> pending_;  // under mutex_
  bool finishing_ = false;          // under mutex_
};

}  // namespace mirovale

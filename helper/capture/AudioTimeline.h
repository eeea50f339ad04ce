#pragma once
// Places captured sound on a recording's time line, so that sound and picture, both timed by the
// platform clock, stay together however the sound device's own clock runs.
//
// Sound is written as one gap-free run of frames. Each buffer comes with the recording time at
// which the clock says it was captured; while that stays within the tolerance of where the run
// has got to, the buffer simply follows on. When the run gets ahead of the clock, the buffer's
// first frames are dropped; when the run falls behind (buffers lost, a slow device) for a whole
// window of buffers, silence fills the gap. Capture times come late rather than early (a buffer
// is stamped when it is handed over), so falling behind is judged on the window's least-late
// buffer, and a single late stamp changes nothing.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace mirovale {

class AudioTimeline {
 public:
  // Tolerance: a larger one lets sound and picture drift further apart before a correction; a
  // smaller one corrects on the jitter of capture stamps, dropping or inserting sound that
  // should not be. Window: buffers looked at before silence is inserted.
  explicit AudioTimeline(std::uint32_t sampleRate, double toleranceSeconds = 0.03, std::size_t window = 24);

  struct Placement {
    std::int64_t position = 0;      // where the kept frames go, in frames from the start
    std::size_t silenceFrames = 0;  // silence to write first, ending at `position`
    std::size_t skipFrames = 0;     // frames to drop from the buffer's start
  };

  // A buffer of `frames` captured from `startTime` seconds of recording time on.
  Placement place(double startTime, std::size_t frames);
  // Frames placed so far: the position of the next one.
  std::int64_t position() const { return position_; }

 private:
  std::uint32_t sampleRate_;
  std::int64_t tolerance_;
  std::size_t window_;
  std::int64_t position_ = 0;
  std::deque<std::int64_t> leads_;  // position minus clock position of recent buffers
};

}  // namespace mirovale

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
  // A few buffers in a row all this late are a gap (sound lost, a source that stopped for a
  // while), filled at once instead of after a whole window, so little sound lands before its
  // time. Fewer or a smaller lateness would take a burst of jitter for a gap; more or a larger one
  // places more sound early after a real gap.
  static constexpr std::size_t kGapBuffers = 3;
  static constexpr double kGapSeconds = 0.2;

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
  // Silence up to `time` seconds of recording time, when the run has not got there: the frames
  // of silence added at the run's end (0 when it is there already). Sound captured before `time`
  // that comes afterwards is then dropped as sound already played.
  std::size_t fillTo(double time);
  // Frames placed so far: the position of the next one.
  std::int64_t position() const { return position_; }

 private:
  std::uint32_t sampleRate_;
  std::int64_t tolerance_;
  std::int64_t gap_;
  std::size_t window_;
  std::int64_t position_ = 0;
  std::deque<std::int64_t> leads_;  // position minus clock position of recent buffers
};

}  // namespace mirovale

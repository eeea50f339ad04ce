/*
 * Turns each capture stamp into a frame count at the sample rate and compares it with position_,
 * the end of the gap-free run. For every buffer, place chooses one of three things: drop its
 * leading frames, write silence before it, or let it follow on. The last choice also logs the
 * buffer's lead in leads_. fillTo moves position_ forward and empties leads_, so later calls to
 * place judge only buffers that come after the jump.
 */
#include "helper/capture/AudioTimeline.h"

#include <algorithm>
#include <cmath>

namespace mirovale {

// In frames: at 44100 Hz the 0.03 s tolerance is 1323 and the 0.2 s gap is 8820. The window is
// kept at 1 or more, so leads_ is never empty when max_element reads it.
AudioTimeline::AudioTimeline(std::uint32_t sampleRate, double toleranceSeconds, std::size_t window)
    : sampleRate_(sampleRate),
      tolerance_(std::llround(toleranceSeconds * sampleRate)),
      gap_(std::llround(kGapSeconds * sampleRate)),
      window_(std::max<std::size_t>(window, 1)) {}

AudioTimeline::Placement AudioTimeline::place(double startTime, std::size_t frames) {
  Placement placement;
  auto clock = static_cast<std::int64_t>(std::llround(startTime * sampleRate_));
  std::int64_t lead = position_ - clock;
  // Holds only before anything has been placed or logged, so leading silence is added once, at the
  // start.
  bool first = position_ == 0 && leads_.empty();
  if (lead > tolerance_) {
    // Ahead of the clock: this buffer's first frames have been played already.
    placement.skipFrames = static_cast<std::size_t>(std::min<std::int64_t>(lead, static_cast<std::int64_t>(frames)));
    leads_.clear();
  } else if (first && -lead > tolerance_) {
    // The first buffer starts after the recording did: silence up to it.
    placement.silenceFrames = static_cast<std::size_t>(-lead);
  } else {
    leads_.push_back(lead);
    if (leads_.size() > window_) leads_.pop_front();
    std::int64_t leastLate = *std::max_element(leads_.begin(), leads_.end());
    // This is 0 while fewer than kGapBuffers leads are held, so the gap test below cannot fire.
    std::int64_t leastLateOfLast = leads_.size() >= kGapBuffers
                                       ? *std::max_element(leads_.end() - static_cast<std::ptrdiff_t>(kGapBuffers), leads_.end())
                                       : 0;
    // With a full window whose least-late lead is -1400 (past -1323), 1400 frames of silence go
    // in. Clearing the history means the next correction needs a fresh window.
    if (leads_.size() == window_ && -leastLate > tolerance_) {
      placement.silenceFrames = static_cast<std::size_t>(-leastLate);
      leads_.clear();
    } else if (-leastLateOfLast > gap_) {
      placement.silenceFrames = static_cast<std::size_t>(-leastLateOfLast);
      leads_.clear();
    }
  }
  // The silence comes first, so position reports where the kept frames begin, just after it.
  position_ += static_cast<std::int64_t>(placement.silenceFrames);
  placement.position = position_;
  position_ += static_cast<std::int64_t>(frames - placement.skipFrames);
  return placement;
}

std::size_t AudioTimeline::fillTo(double time) {
  auto clock = static_cast<std::int64_t>(std::llround(time * sampleRate_));
  if (clock <= position_) return 0;
  auto frames = static_cast<std::size_t>(clock - position_);
  position_ = clock;
  // The buffers seen so far say nothing about where the run stands now.
  leads_.clear();
  return frames;
}

}  // namespace mirovale

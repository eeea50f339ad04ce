#include <gtest/gtest.h>

#include <cmath>

#include "helper/capture/AudioTimeline.h"

namespace mirovale {
namespace {

constexpr std::uint32_t kRate = 1000;  // one frame a millisecond keeps the numbers readable

TEST(AudioTimeline, BuffersOnTimeFollowOnDespiteJitter) {
  AudioTimeline timeline(kRate, 0.03, 4);
  // Stamps come up to 25 ms late, never early.
  double jitter[] = {0, 0.02, 0.005, 0.025, 0, 0.01, 0.02, 0.0};
  for (int i = 0; i < 8; ++i) {
    auto p = timeline.place(i * 0.1 + jitter[i], 100);
    EXPECT_EQ(p.position, i * 100) << i;
    EXPECT_EQ(p.silenceFrames, 0u);
    EXPECT_EQ(p.skipFrames, 0u);
  }
}

// One stamp late beyond the tolerance, anywhere in the window, is jitter: the run follows on.
TEST(AudioTimeline, ASingleLateStampChangesNothing) {
  struct Case {
    const char* name;
    int lateBuffer;
    double lateness;
  };
  const Case cases[] = {
      {"second buffer, before the window is full", 1, 0.05},
      {"the buffer that fills the window", 3, 0.05},
      {"a buffer of a full window", 5, 0.05},
      {"half a second late", 5, 0.5},
  };
  for (const auto& c : cases) {
    AudioTimeline timeline(kRate, 0.03, 4);
    for (int i = 0; i < 10; ++i) {
      double stamp = i * 0.1 + (i == c.lateBuffer ? c.lateness : 0);
      auto p = timeline.place(stamp, 100);
      EXPECT_EQ(p.position, i * 100) << c.name << ", buffer " << i;
      EXPECT_EQ(p.silenceFrames, 0u) << c.name << ", buffer " << i;
      EXPECT_EQ(p.skipFrames, 0u) << c.name << ", buffer " << i;
    }
  }
}

// Buffers lost: once a whole window is late, silence fills the gap up to the least-late stamp,
// since stamps only ever come late and the least-late one is nearest the truth.
TEST(AudioTimeline, AWindowOfLateStampsIsFilledUpToTheLeastLate) {
  AudioTimeline timeline(kRate, 0.03, 4);
  for (int i = 0; i < 4; ++i) timeline.place(i * 0.1, 100);
  // One buffer lost after the fourth: the next ones are stamped 100 ms on, with jitter.
  double jitter[] = {0.02, 0.0, 0.01, 0.03};
  for (int i = 4; i < 7; ++i) {
    auto p = timeline.place((i + 1) * 0.1 + jitter[i - 4], 100);
    EXPECT_EQ(p.silenceFrames, 0u) << "window not yet late, buffer " << i;
    EXPECT_EQ(p.position, i * 100);
  }
  auto p = timeline.place(0.8 + jitter[3], 100);
  EXPECT_EQ(p.silenceFrames, 100u) << "the gap up to the least-late stamp";
  EXPECT_EQ(p.position, 800);
  p = timeline.place(0.9, 100);
  EXPECT_EQ(p.silenceFrames, 0u);
  EXPECT_EQ(p.skipFrames, 0u) << "no overshoot to take back";
  EXPECT_EQ(p.position, 900);
}

// Sound lost for a while (a source that stopped): a few buffers in a row far late are a gap,
// filled at once rather than after a whole window of sound placed before its time.
TEST(AudioTimeline, AFewBuffersInARowFarLateAreAGapFilledAtOnce) {
  AudioTimeline timeline(kRate, 0.03, 24);
  for (int i = 0; i < 10; ++i) timeline.place(i * 0.1, 100);
  std::size_t silence = 0;
  int placedEarly = 0;
  for (int i = 0; i < 10; ++i) {
    auto p = timeline.place(4.0 + i * 0.1, 100);
    silence += p.silenceFrames;
    if (p.silenceFrames == 0 && p.position < std::llround((4.0 + i * 0.1) * kRate) - 30) ++placedEarly;
  }
  EXPECT_EQ(placedEarly, static_cast<int>(AudioTimeline::kGapBuffers) - 1) << "only the buffers that show the gap";
  EXPECT_EQ(silence, 3000u) << "from then on the sound lies at its time";
  EXPECT_EQ(timeline.position(), 5000);
}

// The writer gives up waiting for sound: silence up to a time, and the sound that comes later
// for that time is dropped, never placed behind what was written.
TEST(AudioTimeline, SilenceFilledUpToATimeDropsTheSoundThatComesForItLater) {
  AudioTimeline timeline(kRate, 0.03, 4);
  timeline.place(0, 100);
  EXPECT_EQ(timeline.fillTo(0.05), 0u) << "already there";
  EXPECT_EQ(timeline.fillTo(1.0), 900u);
  EXPECT_EQ(timeline.position(), 1000);
  auto p = timeline.place(0.1, 100);
  EXPECT_EQ(p.skipFrames, 100u) << "its time went by as silence";
  p = timeline.place(0.95, 100);
  EXPECT_EQ(p.skipFrames, 50u);
  EXPECT_EQ(p.position, 1000);
  p = timeline.place(1.05, 100);
  EXPECT_EQ(p.skipFrames, 0u);
  EXPECT_EQ(p.silenceFrames, 0u);
  EXPECT_EQ(p.position, 1050);
}

TEST(AudioTimeline, SoundBeforeTheStartIsDroppedAndALateStartIsFilled) {
  AudioTimeline early(kRate, 0.03, 4);
  auto p = early.place(-0.25, 100);
  EXPECT_EQ(p.skipFrames, 100u) << "wholly before the start";
  p = early.place(-0.15, 200);
  EXPECT_EQ(p.skipFrames, 150u);
  EXPECT_EQ(p.position, 0);
  EXPECT_EQ(early.position(), 50);

  AudioTimeline late(kRate, 0.03, 4);
  p = late.place(0.2, 100);
  EXPECT_EQ(p.silenceFrames, 200u);
  EXPECT_EQ(p.position, 200);
}

TEST(AudioTimeline, StaysWithTheClockWhenTheDeviceRunsFastOrSlow) {
  for (double speed : {1.01, 0.99}) {
    AudioTimeline timeline(kRate, 0.03, 4);
    // 100-frame buffers that take 100 ms of the device's clock, not quite of the platform's.
    for (int i = 0; i < 300; ++i) {
      double clock = i * 0.1 / speed;
      auto p = timeline.place(clock, 100);
      double written = static_cast<double>(p.position) / kRate;
      EXPECT_NEAR(written, clock, 0.03 + 0.1) << "speed " << speed << " buffer " << i;
    }
  }
}

}  // namespace
}  // namespace mirovale

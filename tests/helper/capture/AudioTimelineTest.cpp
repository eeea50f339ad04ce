#include <gtest/gtest.h>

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

/*
 * Tests AudioSampler against a simulated audio input and run loop. Each test creates a sampler at
 * 44100 Hz and 16 bits from the fixture's input, starts it, and makes the simulated device hand
 * over buffers. It then takes buffers back with getLastSample until that answers nothing. The
 * tests check queue order, payload size and capture time stamps, the queue limit and its warning,
 * that a restart clears the queue, that device failures are logged, and that no sampler is made
 * without an input device. Log lines are counted by their level letter and text.
 */
#include <gtest/gtest.h>

#include "helper/capture/AudioSampler.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimRunLoop.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

class AudioSamplerTest : public ::testing::Test {
 protected:
  // A fresh sampler per test, built from the fixture's input and loop, so each test controls when
  // start and stop are called.
  std::unique_ptr<AudioSampler> make() { return AudioSampler::create(input, loop, 44100, 16); }
  SimAudioDevice& device() { return *input.device(); }
  // Declared first, so it is constructed before and destroyed after the loop and input below.
  test::LogCapture log;
  SimRunLoop loop;
  // The second argument, 512, is the frame count the expected capture times divide by 44100.
  SimAudioInput input{440.0, 512};
};

TEST_F(AudioSamplerTest, QueuesEachDeviceBufferAsSixteenBitMonoOldestFirst) {
  auto sampler = make();
  ASSERT_TRUE(sampler);
  EXPECT_FALSE(sampler->getLastSample());
  EXPECT_EQ(log.countExact('D', "Audio samples count:0"), 1);
  sampler->start();
  EXPECT_EQ(device().deliver(1), 1);
  loop.runFor(0.5);
  EXPECT_EQ(device().deliver(2), 2);
  auto first = sampler->getLastSample();
  ASSERT_TRUE(first);
  // 512 frames of 16-bit mono at 2 bytes each make 1024 bytes.
  EXPECT_EQ(first->payload().size(), 1024u);
  EXPECT_EQ(log.countExact('D', "Audio samples count:2"), 1);
  auto second = sampler->getLastSample();
  // The buffer ends at the loop's current time, so its first frame lies 512 / 44100 ≈ 0.0116 s
  // earlier.
  EXPECT_NEAR(second->captureTime(), loop.now() - 512.0 / 44100, 1e-9) << "stamped with its first frame's time";
  EXPECT_NE(first->payload(), second->payload()) << "the tone goes on from buffer to buffer";
  EXPECT_TRUE(sampler->getLastSample());
  EXPECT_FALSE(sampler->getLastSample());
  // A buffer handed over late, with more sound waiting behind it, was captured earlier still.
  device().setWaitingSeconds(0.25);
  EXPECT_EQ(device().deliver(1), 1);
  device().setWaitingSeconds(0);
  auto late = sampler->getLastSample();
  ASSERT_TRUE(late);
  // The 0.25 s waiting behind the buffer is taken off as well, giving now − 0.0116 − 0.25.
  EXPECT_NEAR(late->captureTime(), loop.now() - 512.0 / 44100 - 0.25, 1e-9);
  sampler->stop();
  EXPECT_EQ(device().deliver(1), 0) << "a stopped device delivers nothing";
}

TEST_F(AudioSamplerTest, FullQueueDropsNewBuffersUntilOneIsTaken) {
  auto sampler = make();
  sampler->start();
  // Filling the queue exactly to its limit logs no warning; only the next buffer does.
  device().deliver(AudioSampler::kMaxQueuedSamples);
  EXPECT_EQ(log.count('W', "Too many samples!"), 0);
  device().deliver(1);
  EXPECT_EQ(log.countExact('W', "Too many samples!"), 1);
  EXPECT_EQ(sampler->queuedSamples(), AudioSampler::kMaxQueuedSamples);
  EXPECT_TRUE(sampler->getLastSample());
  // Taking one buffer frees one place, so this buffer fits and no second warning is logged.
  device().deliver(1);
  EXPECT_EQ(sampler->queuedSamples(), AudioSampler::kMaxQueuedSamples);
  EXPECT_EQ(log.countExact('W', "Too many samples!"), 1);
}

TEST_F(AudioSamplerTest, EachStartBeginsWithAnEmptyQueue) {
  auto sampler = make();
  sampler->start();
  device().deliver(3);
  sampler->stop();
  loop.runFor(5);
  sampler->start();
  EXPECT_EQ(sampler->queuedSamples(), 0u) << "the last recording's sound is not handed to the next";
}

TEST_F(AudioSamplerTest, DeviceFailuresAreLogged) {
  auto sampler = make();
  device().failRender(-7);
  sampler->start();
  device().deliver(2);
  EXPECT_EQ(log.countExact('E', "AudioUnitRender() failed with error -7"), 1);
  // Of the two buffers delivered, only the first render fails; the second is queued.
  EXPECT_EQ(sampler->queuedSamples(), 1u) << "the failed buffer is lost, the next one is not";
  sampler->stop();
  device().failStart(5);
  sampler->start();
  EXPECT_EQ(log.countExact('E', "Unable to start recording audio, err=5: simulated failure 5"), 1);
  device().failStop(3);
  sampler->stop();
  EXPECT_EQ(log.countExact('E', "Unable to stop recording audio!"), 1);
}

TEST_F(AudioSamplerTest, NoSamplerWithoutAnInputDevice) {
  struct Case {
    AudioInputError::Step step;
    const char* text;
  };
  // Every step fails with device ID 4, and the logged text carries that ID.
  for (Case c : {Case{AudioInputError::kNoDefaultDevice, "Couldn't get default input device (ID=4)"},
                 Case{AudioInputError::kStreamFormat, "Could not change the stream format of the output device (ID=4)"},
                 Case{AudioInputError::kNoService, "Couldn't open AudioUnit component (ID=4)"}}) {
    input.failOpen(c.step, 4);
    EXPECT_FALSE(make());
    EXPECT_EQ(log.countExact('E', std::string("Failed to initialise audio sampler: ") + c.text), 1) << c.text;
  }
  // With no device at all, the logged ID is 0.
  auto none = SimAudioInput::noDevice();
  EXPECT_FALSE(AudioSampler::create(*none, loop, 44100, 16));
  EXPECT_EQ(log.countExact('E', "Failed to initialise audio sampler: Couldn't get default input device (ID=0)"), 1);
}

}  // namespace
}  // namespace mirovale

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/linux/PulseAudioInput.h"
#include "platform/sim/SimAudioInput.h"
#include "support/BackingName.h"
#include "support/PulseServer.h"

namespace mirovale {
namespace {

// What every sound input promises, run on the tone generator and on a private PulseAudio server
// whose default source is a sine tone.
class SimBacking {
 public:
  static constexpr const char* kName = "Sim";
  bool available(std::string*) { return true; }
  AudioInput& input() { return input_; }
  // Lets the device deliver about `count` buffers.
  void pump(int count) { input_.device()->deliver(count); }

 private:
  SimAudioInput input_;
};

class PulseBacking {
 public:
  static constexpr const char* kName = "PulseAudio";
  bool available(std::string* why) {
    if (!server_.running()) {
      *why = server_.failure();
      return false;
    }
    input_ = PulseAudioInput::create(why);
    return input_ != nullptr;
  }
  AudioInput& input() { return *input_; }
  void pump(int count) {
    // Buffers of about 23 ms; wait a little longer than they take.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 * count + 200));
  }

 private:
  test::PulseServer server_;
  std::unique_ptr<PulseAudioInput> input_;
};

template <typename Backing>
class AudioInputContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!backing.available(&why)) GTEST_SKIP() << "sound input not available: " << why;
  }
  Backing backing;
};

using Backings = ::testing::Types<SimBacking, PulseBacking>;
TYPED_TEST_SUITE(AudioInputContract, Backings, test::BackingName);

TYPED_TEST(AudioInputContract, DeliversSixteenBitMonoBuffersOnlyWhileStarted) {
  AudioInputError error;
  auto device = this->backing.input().openDefaultInput(AudioFormat{44100, 1, 16}, &error);
  ASSERT_TRUE(device) << error.detail;
  EXPECT_EQ(device->format().sampleRate, 44100u);
  EXPECT_EQ(device->format().channels, 1u);
  ASSERT_GT(device->bufferFrameSize(), 0u);
  std::atomic<int> calls{0};
  std::atomic<bool> sound{false};
  std::atomic<bool> wrongSize{false};
  std::vector<std::uint8_t> buffer(device->bufferFrameSize() * 2);
  device->setInputCallback([&](std::uint32_t frames) {
    std::size_t written = 0;
    if (device->render(buffer.data(), buffer.size(), &written) != 0 || written != frames * 2u) wrongSize = true;
    for (std::size_t i = 0; i + 1 < written; i += 2) {
      if (buffer[i] != 0 || buffer[i + 1] != 0) sound = true;
    }
    ++calls;
  });
  ASSERT_EQ(device->start(), 0);
  this->backing.pump(5);
  ASSERT_EQ(device->stop(), 0);
  EXPECT_GE(calls.load(), 3);
  EXPECT_FALSE(wrongSize.load());
  EXPECT_TRUE(sound.load()) << "the tone is heard";
  int stopped = calls.load();
  this->backing.pump(2);
  EXPECT_EQ(calls.load(), stopped) << "no buffer after stop";
  // A second run on the same device.
  ASSERT_EQ(device->start(), 0);
  this->backing.pump(2);
  device->stop();
  EXPECT_GT(calls.load(), stopped);
}

TYPED_TEST(AudioInputContract, RefusesFormatsOtherThanSixteenBit) {
  AudioInputError error;
  EXPECT_FALSE(this->backing.input().openDefaultInput(AudioFormat{44100, 1, 24}, &error));
  EXPECT_EQ(error.step, AudioInputError::kStreamFormat);
}

// Runs `work` on a thread of its own and answers whether it ended within `seconds` of a frozen
// server; if not, the server answers again, so that the work ends and the test fails, not hangs.
template <typename Work>
bool endsWithin(double seconds, test::PulseServer& server, Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready) return true;
  server.thaw();
  done.wait();
  server.freeze();
  return false;
}

// The sound input on the test's server and its default device, opened in the usual format.
struct OpenedInput {
  std::unique_ptr<PulseAudioInput> input;
  std::unique_ptr<AudioInputDevice> device;
  std::string failure;  // why either is missing
};

OpenedInput openDefaultInput() {
  OpenedInput opened;
  opened.input = PulseAudioInput::create(&opened.failure);
  if (!opened.input) return opened;
  AudioInputError error;
  opened.device = opened.input->openDefaultInput(AudioFormat{}, &error);
  if (!opened.device) opened.failure = error.detail;
  return opened;
}

TEST(PulseAudioInput, AServerThatStopsAnsweringHoldsNeitherAStopNorAnOpen) {
  test::PulseServer server;
  if (!server.running()) GTEST_SKIP() << server.failure();
  OpenedInput opened = openDefaultInput();
  ASSERT_TRUE(opened.device) << opened.failure;
  PulseAudioInput& input = *opened.input;
  AudioInputDevice* device = opened.device.get();
  AudioInputError error;
  std::atomic<int> calls{0};
  device->setInputCallback([&](std::uint32_t) { ++calls; });
  ASSERT_EQ(device->start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server.freeze();
  // The stop waits its bounded while for the sound up to it, then gives the stream up.
  EXPECT_TRUE(endsWithin(60, server, [&] { return device->stop(); })) << "a stop waits for a server that does not answer";
  int stopped = calls.load();
  // Opening asks nothing of the server; the start of a second device does, for a bounded while.
  auto second = input.openDefaultInput(AudioFormat{}, &error);
  ASSERT_TRUE(second) << error.detail;
  int status = 0;
  EXPECT_TRUE(endsWithin(60, server, [&] { return (status = second->start()) != 0; }))
      << "a start waits for a server that does not answer";
  EXPECT_EQ(second->statusText(status), "PulseAudio: Timeout");
  server.thaw();
  // The server answers again: so does a new start.
  ASSERT_EQ(device->start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  device->stop();
  EXPECT_GT(calls.load(), stopped);
}

// The server's own sine source hands over its sound in blocks of about 2 s, delivered as a burst
// of buffers; a callback that takes 5 ms a buffer (a loaded machine) delivers the last of a burst
// half a second after its first. Each buffer's capture time, told as a callback's time less what
// waits behind it, must still follow on from the one before by its length, not by the callback's.
TEST(PulseAudioInput, ASlowCallbackDoesNotMoveTheCaptureTimesOfABurst) {
  test::PulseServer server(44100, test::PulseServer::Tone::Blocks);
  if (!server.running()) GTEST_SKIP() << server.failure();
  OpenedInput opened = openDefaultInput();
  ASSERT_TRUE(opened.device) << opened.failure;
  AudioInputDevice* device = opened.device.get();
  const double length = static_cast<double>(device->bufferFrameSize()) / 44100;
  std::vector<double> captured;  // the start of each buffer, on the monotonic clock
  device->setInputCallback([&](std::uint32_t) {
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    captured.push_back(now - length - device->waitingSeconds());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_EQ(device->start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  device->stop();
  ASSERT_GT(captured.size(), 100u) << "a burst came";
  // Against a clock that runs at the sound's rate from the first buffer on.
  double worst = 0;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    worst = std::max(worst, std::abs(captured[i] - (captured[0] + static_cast<double>(i) * length)));
  }
  EXPECT_LT(worst, 0.1) << "capture times off by " << worst << " s";
}

// A server named but not there is still the sound system: the device is made, and its start
// says why it cannot record.
TEST(PulseAudioInput, ANamedServerThatIsNotThereFailsTheStartWithTheReason) {
  setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
  std::string why;
  auto input = PulseAudioInput::create(&why);
  ASSERT_TRUE(input) << why;
  AudioInputError error;
  auto device = input->openDefaultInput(AudioFormat{}, &error);
  ASSERT_TRUE(device) << error.detail;
  int status = device->start();
  EXPECT_NE(status, 0);
  EXPECT_EQ(device->statusText(status).rfind("PulseAudio: ", 0), 0u) << device->statusText(status);
  EXPECT_EQ(device->stop(), 0) << "a device that never started stops at once";
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace mirovale

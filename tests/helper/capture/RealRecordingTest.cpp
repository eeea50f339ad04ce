// A recording on the real backings: a private Xvfb screen, a private PulseAudio server whose
// default source plays a tone in real time, the display link's own thread and the encoder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/linux/PulseAudioInput.h"
#include "support/EnvScope.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"
#include "support/MovieProbe.h"
#include "support/PulseServer.h"
#include "support/ScreenClock.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A recording timed from outside, for bounds on its length that hold however late the machine
// runs its ticks: its file lasts at least from its second tick (the first starts the recording's
// clock) until the stop was asked for, and at most from the start being asked for until the stop
// returned, and a refresh for the picture at the stop.
class TimedRecording {
 public:
  explicit TimedRecording(MovieMaker& maker) : maker_(maker) {}

  // Starts the recording and returns once it has ticked twice.
  bool start() {
    startAsked_ = Clock::now();
    if (!maker_.start()) return false;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (maker_.recordingTicks() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    secondTick_ = Clock::now();
    return maker_.recordingTicks() >= 2;
  }
  std::optional<std::string> stop() {
    stopAsked_ = Clock::now();
    auto path = maker_.stop();
    stopped_ = Clock::now();
    return path;
  }
  double shortest() const { return secondsBetween(secondTick_, stopAsked_); }
  double longest() const { return secondsBetween(startAsked_, stopped_) + 1.0 / 60; }

 private:
  MovieMaker& maker_;
  Clock::time_point startAsked_, secondTick_, stopAsked_, stopped_;
};

// The real platform's backings (the display and sound server the test set up) and a recorder of
// their screen at the given size, in FLV.
struct RealRecorder {
  std::unique_ptr<Platform> platform;
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  std::unique_ptr<MovieMaker> maker;
};

void makeRealRecorder(int width, int height, RealRecorder* recorder) {
  {
    EnvScope real("MIROVALE_PLATFORM", nullptr);
    recorder->platform = Platform::create(MainBundle(MV_APP_DIR));
  }
  ASSERT_TRUE(createGLContext(*recorder->platform->openGL, recorder->format, recorder->context));
  recorder->maker = MovieMaker::create(*recorder->platform, width, height, MovieMaker::MovieFormatFLV, 1, 44100, 16,
                                       recorder->context);
  ASSERT_TRUE(recorder->maker);
}

// The server's sine source hands out its sound in blocks of about 2 s: sound comes up to 2 s
// after the picture of its time, twice the muxer's own interleaving window.
TEST(RealRecording, ScreenAndBlockySoundGiveAWholeMovieWithSoundAsLongAsThePicture) {
  Xvfb xvfb(1024, 768);
  if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
  PulseServer pulse(44100, PulseServer::Tone::Blocks);
  if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
  EnvScope display("DISPLAY", xvfb.display().c_str());
  LionScope lion(true);
  RealRecorder recorder;
  ASSERT_NO_FATAL_FAILURE(makeRealRecorder(1024, 768, &recorder));
  ASSERT_TRUE(dynamic_cast<PulseAudioInput*>(recorder.platform->audioInput.get())) << "the sound server is used";
  auto& maker = recorder.maker;

  struct Case {
    std::uint8_t format;
    int seconds;
    const char* codec;
  };
  for (Case c : {Case{MovieMaker::MovieFormatFLV, 10, "flv1"}, Case{MovieMaker::MovieFormatMOV, 5, "mpeg4"}}) {
    SCOPED_TRACE(c.codec);
    test::LogCapture log;
    maker->setFormat(c.format);
    TimedRecording recording(*maker);
    ASSERT_TRUE(recording.start());
    std::this_thread::sleep_for(std::chrono::seconds(c.seconds));
    auto path = recording.stop();
    ASSERT_TRUE(path);
    EXPECT_FALSE(maker->failure());
    auto ticks = maker->recordingTicks();
    EXPECT_EQ(decodeComplaints(*path), "");
    auto probe = probeMovie(*path);
    ASSERT_TRUE(probe) << *path;
    ASSERT_TRUE(probe->stream("video") && probe->stream("audio")) << *path;
    EXPECT_EQ(probe->stream("video")->codec, c.codec);
    EXPECT_EQ(probe->stream("audio")->codec, "pcm_s16le");
    EXPECT_EQ(probe->stream("audio")->sampleRate, 44100);
    EXPECT_EQ(probe->stream("audio")->channels, 1);
    if (c.format == MovieMaker::MovieFormatFLV) {
      // FLV keeps the packets in the order they were written (a QuickTime fragment groups them
      // by stream).
      for (std::size_t i = 1; i < probe->packets.size(); ++i) {
        ASSERT_LE(probe->packets[i - 1].time, probe->packets[i].time + 1e-9) << "packet " << i << " out of order";
      }
    }
    auto sound = probe->times("audio");
    for (std::size_t i = 1; i < sound.size(); ++i) ASSERT_LT(sound[i - 1], sound[i]) << "sound packet " << i;
    auto times = probe->times("video");
    ASSERT_FALSE(times.empty());
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]) << "frame " << i;
    EXPECT_EQ(times.size() + maker->droppedPictures(), ticks) << "every tick is a picture or a counted drop";
    double picture = times.back() + 1.0 / 60;
    std::printf("%s: %zu frames, %llu dropped, %llu ticks; picture %.3f s, sound %.3f s, asked %.3f-%.3f s\n",
                c.codec, times.size(), static_cast<unsigned long long>(maker->droppedPictures()),
                static_cast<unsigned long long>(ticks), picture, probe->end("audio"), recording.shortest(),
                recording.longest());
    EXPECT_NEAR(probe->end("audio"), picture, 0.05) << "sound and picture end together";
    // The tone all through: sound from before the first tick on, and read out of the server at
    // the stop up to its end.
    auto peaks = soundPeaks(*path, 0.05);
    std::string quiet;
    for (std::size_t w = 0; w < peaks.size(); ++w) {
      if (peaks[w] < 4000) quiet += " " + std::to_string(w * 0.05);
    }
    // Unless the machine held the sound back past the writer's wait, which puts silence in its
    // place and says so.
    if (log.count('W', "silence in its place") == 0) {
      EXPECT_EQ(quiet, "") << "windows of 50 ms without the tone";
    }
    EXPECT_GE(picture, recording.shortest()) << "the pictures last until the stop";
    EXPECT_LE(picture, recording.longest()) << "no picture after the stop";
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

// A sound server that stops answering (stopped, as a hung or starved one is) or dies, before a
// recording's start, in its middle or at its stop: starting and stopping each end within a bounded
// time, the sound missing is silence, the file is whole, and the log tells what went wrong. Each
// case is a test of its own: most of each is a wait of the program's for a server that does not
// answer.
enum class ServerFault { StopBeforeStart, StopMidway, StopAtStop, KillMidway };
struct ServerFaultCase {
  const char* name;
  ServerFault fault;
  const char* told;  // a W or E line with this
};
class RealRecordingServerFault : public ::testing::TestWithParam<ServerFaultCase> {};
void PrintTo(const ServerFaultCase& c, std::ostream* out) { *out << c.name; }

TEST_P(RealRecordingServerFault, HoldsNoRecordingAndSpoilsNoFile) {
  const ServerFaultCase& c = GetParam();
  Xvfb xvfb(320, 240);
  if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
  EnvScope display("DISPLAY", xvfb.display().c_str());
  PulseServer pulse(44100, PulseServer::Tone::Blocks);
  if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
  LionScope lion(true);
  RealRecorder recorder;
  ASSERT_NO_FATAL_FAILURE(makeRealRecorder(320, 240, &recorder));
  ASSERT_TRUE(dynamic_cast<PulseAudioInput*>(recorder.platform->audioInput.get()));
  auto& maker = recorder.maker;
  test::LogCapture log;

  if (c.fault == ServerFault::StopBeforeStart) pulse.freeze();
  auto started = Clock::now();
  ASSERT_TRUE(maker->start());
  double start = secondsBetween(started, Clock::now());
  // The stream is open once the start has returned: what comes after is midway.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (c.fault == ServerFault::StopMidway) pulse.freeze();
  if (c.fault == ServerFault::KillMidway) {
    pulse.killNow();
    // The stream's end is seen on its own thread.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (log.count('W', c.told) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (c.fault == ServerFault::StopAtStop) pulse.freeze();
  auto stopping = Clock::now();
  auto path = maker->stop();
  double stop = secondsBetween(stopping, Clock::now());
  pulse.thaw();
  std::printf("%s: start %.2f s, stop %.2f s\n", c.name, start, stop);
  // Bounded: the open gives up after 5 s, the stop after 2.5 s of waiting for the sound up to it;
  // a wait without a deadline would last as long as the server is stopped.
  EXPECT_LT(start, 30.0);
  EXPECT_LT(stop, 30.0);
  ASSERT_TRUE(path);
  EXPECT_FALSE(maker->failure());
  EXPECT_EQ(log.count('W', c.told) + log.count('E', c.told), 1) << "told once";
  if (c.fault == ServerFault::StopBeforeStart) {
    EXPECT_EQ(log.count('W', "Recording start: the sound input took "), 1) << "the hold is told with its seconds";
  }
  EXPECT_EQ(decodeComplaints(*path), "");
  auto probe = probeMovie(*path);
  ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio")) << *path;
  auto sound = probe->times("audio");
  for (std::size_t i = 1; i < sound.size(); ++i) ASSERT_LT(sound[i - 1], sound[i]) << "sound packet " << i;
  auto times = probe->times("video");
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(probe->end("audio"), times.back() + 1.0 / 60, 0.05) << "sound, or silence, as long as the picture";
  unlink(path->c_str());
  MovieMaker::removeTemporaryFolder(*path);
}

INSTANTIATE_TEST_SUITE_P(
    RealRecording, RealRecordingServerFault,
    ::testing::Values(
        ServerFaultCase{"StoppedBeforeTheStart", ServerFault::StopBeforeStart, "Unable to start recording audio"},
        ServerFaultCase{"StoppedMidway", ServerFault::StopMidway, "did not come within"},
        ServerFaultCase{"StoppedAtTheStop", ServerFault::StopAtStop, "did not come within"},
        ServerFaultCase{"KilledMidway", ServerFault::KillMidway, "PulseAudio: "}),
    [](const ::testing::TestParamInfo<ServerFaultCase>& info) { return std::string(info.param.name); });

// The microphone's source goes away midway (unplugged): the server moves the stream to another
// source where one remains, and ends it where none does. Either way the log names the source, the
// recording stays whole, and silence in place of the missing sound is told with its length.
TEST(RealRecording, ASourceThatGoesAwayMidwayIsNamedAndLeavesAWholeFile) {
  Xvfb xvfb(640, 480);
  if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
  EnvScope display("DISPLAY", xvfb.display().c_str());
  struct Case {
    const char* name;
    PulseServer::Spare spare;
    const char* told;  // the W line's words
  };
  const Case cases[] = {
      {"a null sink remains", PulseServer::Spare::nullSink, "PulseAudio: the recording's source tone went away or was changed: its sound now comes from spare.monitor"},
      {"no source remains", PulseServer::Spare::none, "PulseAudio: the recording's source tone is gone ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PulseServer pulse(44100, PulseServer::Tone::Blocks, c.spare);
    if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
    LionScope lion(true);
    RealRecorder recorder;
    ASSERT_NO_FATAL_FAILURE(makeRealRecorder(640, 480, &recorder));
    auto& maker = recorder.maker;
    test::LogCapture log;
    TimedRecording recording(*maker);
    ASSERT_TRUE(recording.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(pulse.removeSource());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto path = recording.stop();
    ASSERT_TRUE(path);
    EXPECT_FALSE(maker->failure());
    EXPECT_EQ(log.count('W', c.told), 1) << "told once, with the source's name";
    EXPECT_EQ(decodeComplaints(*path), "");
    auto probe = probeMovie(*path);
    ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio")) << *path;
    auto times = probe->times("video");
    ASSERT_FALSE(times.empty());
    double picture = times.back() + 1.0 / 60;
    EXPECT_GE(picture, recording.shortest()) << "as long as the recording";
    EXPECT_LE(picture, recording.longest());
    EXPECT_NEAR(probe->end("audio"), picture, 0.05) << "sound, or silence, as long as the picture";
    if (c.spare == PulseServer::Spare::none) {
      EXPECT_EQ(log.count('W', "No sound for the recording from "), 1) << "the drop-out, told with its length";
    }
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

// Recordings of a clock painted on the screen, made on two processors kept busy by processes that
// only spin: every picture of the file must show the clock as it was at the picture's time, and
// never an earlier clock than the picture before it.
TEST(RecordingClock, UnderLoadEveryPictureShowsTheScreenOfItsTimeAndNoneAnEarlierOneThanTheLast) {
  struct Case {
    int width, height;
  };
  std::vector<Case> cases = {{1920, 1080}};
#ifndef __SANITIZE_THREAD__
  // Under the thread sanitizer a 3840x2160 picture takes seconds to scale: too few would be kept
  // to tell anything.
  cases.push_back({3840, 2160});
#endif
  constexpr double kSeconds = 5;
  // What a picture may stray from its time: far beyond what the recorder lets it (a read that
  // begins late or lasts long is left out), and below what a grab that waited for a free frame or
  // for room, then read the screen of its own time under an earlier one, strays on a busy machine.
  constexpr double kMaxStraySeconds = 0.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TwoProcessors two;
    Xvfb xvfb(c.width, c.height);
    if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
    PulseServer pulse(44100);
    if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
    EnvScope display("DISPLAY", xvfb.display().c_str());
    LionScope lion(true);
    RealRecorder recorder;
    ASSERT_NO_FATAL_FAILURE(makeRealRecorder(c.width, c.height, &recorder));
    auto& maker = recorder.maker;

    const RunLoop& clock = *recorder.platform->runLoop;
    ScreenClock painter(xvfb.display(), c.width, c.height, [&clock] { return clock.now(); });
    ASSERT_TRUE(painter.waitUntilPainting(30));
    LogCapture log;
    std::optional<std::string> path;
    double stopAskedAt = 0;
    {
      Spinners load(4);
      ASSERT_TRUE(maker->start());
      std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
      stopAskedAt = clock.now();
      path = maker->stop();
    }
    painter.stop();
    ASSERT_TRUE(path);
    auto figures = readClock(*path, c.width, c.height, maker->startTime(), painter.times(), kMaxStraySeconds);
    ASSERT_TRUE(figures);
    std::printf("%dx%d: %d pictures (%d read), %llu ticks without one, largest stray %.3f s\n", c.width, c.height,
                figures->pictures, figures->readable, static_cast<unsigned long long>(maker->droppedPictures()),
                figures->largestStray);
    EXPECT_EQ(figures->stepsBack, 0) << "from picture " << figures->firstStepBack << " on";
    EXPECT_LE(figures->largestStray, kMaxStraySeconds) << "from picture " << figures->firstStray << " on";
    // Enough pictures to tell, however busy the machine: at least one a second.
    EXPECT_GE(figures->readable, static_cast<int>(kSeconds));
    EXPECT_GE(figures->readable, figures->pictures - 2) << "pictures whose fields are neither black nor white";
    // Every refresh of the recording, up to the one the stop falls in, is a picture, a tick without
    // one or a refresh without a tick (the stop reads the clock a moment after it was asked).
    auto refreshes = static_cast<long long>(std::floor((stopAskedAt - maker->startTime()) * 60)) + 1;
    auto counted = static_cast<long long>(figures->pictures + maker->droppedPictures() + maker->refreshesWithoutTick());
    EXPECT_GE(counted, refreshes);
    EXPECT_LE(counted, refreshes + 1);
    EXPECT_EQ(log.count('E', ""), 0);
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

}  // namespace
}  // namespace mirovale::test

// The recorder on simulated services: the display link and the microphone are driven by hand
// on a virtual clock, the screen is synthetic, the movie file is real and read back by ffprobe.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "helper/capture/AudioSampler.h"
#include "helper/capture/Frame.h"
#include "helper/capture/FrameArray.h"
#include "helper/capture/FrameController.h"
#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Files.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimDisplayLinks.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimScreens.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/SimPlatform.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kRefresh = 1.0 / 60;

class MovieMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeTempFolder();
    const char* tmp = std::getenv("TMPDIR");
    savedTmp = tmp ? tmp : "";
    setenv("TMPDIR", folder.c_str(), 1);
    platform = std::make_unique<SimPlatform>(MainBundle(MV_APP_DIR));
    platform->sim.windowListImage().setScreenSize(kWidth, kHeight);
    std::shared_ptr<OpenGLPixelFormat> format;
    ASSERT_TRUE(createGLContext(*platform->openGL, format, context));
  }
  void TearDown() override {
    maker.reset();
    if (savedTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", savedTmp.c_str(), 1);
    }
    removeTree(folder);
  }

  MovieMaker& make() {
    maker = MovieMaker::create(*platform, kWidth, kHeight, MovieMaker::MovieFormatFLV, 1, 44100, 16, context);
    EXPECT_TRUE(maker);
    return *maker;
  }
  SimRunLoop& loop() { return platform->sim.runLoop(); }
  SimDisplayLink& link() { return *platform->sim.displayLinks().last(); }
  SimAudioDevice& microphone() { return *platform->sim.audioInput().device(); }

  // Display refreshes: the clock moves on, the microphone hands over what it captured meanwhile,
  // and the display link ticks; then the grab and the write it started finish, as they would
  // within a refresh on a real display.
  void refresh(int count, bool settleAfter = true) {
    for (int i = 0; i < count; ++i) {
      loop().runFor(kRefresh);
      double due = (loop().elapsed() - soundStart) * 44100;
      while (soundFrames + 512 <= due) {
        microphone().deliver(1);
        soundFrames += 512;
      }
      link().tick();
      if (settleAfter) settle();
    }
  }
  // Waits until every frame of the pool is in one of its queues, however slowly the machine runs
  // the grab and write threads.
  void settle() {
    const auto& pool = maker->frameController();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool->freeCount() + pool->filledCount() < pool->frameCount()) {
      if (std::chrono::steady_clock::now() > deadline) return ADD_FAILURE() << "frames still out after a minute";
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  bool start() {
    soundStart = loop().elapsed();
    soundFrames = 0;
    return maker->start();
  }

  std::string folder;
  std::string savedTmp;
  LogCapture log;
  std::unique_ptr<SimPlatform> platform;
  std::shared_ptr<OpenGLContext> context;
  std::unique_ptr<MovieMaker> maker;
  double soundStart = 0;
  double soundFrames = 0;
};

TEST_F(MovieMakerTest, RecordsPictureAndSoundInTheChosenContainerOnBothReadPaths) {
  struct Case {
    bool lion;
    std::uint8_t format;
    const char* extension;
    const char* codec;
  };
  for (Case c : {Case{true, MovieMaker::MovieFormatFLV, ".flv", "flv1"}, Case{false, MovieMaker::MovieFormatMOV, ".mov", "mpeg4"},
                 Case{true, 7, ".flv", "flv1"}}) {
    LionScope lion(c.lion);
    auto& recorder = make();
    recorder.setFormat(c.format);
    ASSERT_TRUE(start());
    EXPECT_EQ(recorder.state(), MovieMaker::MovieStateRecording);
    EXPECT_FALSE(recorder.start()) << "a second start is refused";
    refresh(60);
    auto path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_EQ(recorder.state(), MovieMaker::MovieStateStopped);
    EXPECT_FALSE(recorder.stop()) << "nothing is recording any more";
    EXPECT_TRUE(path->ends_with(c.extension)) << *path;
    EXPECT_EQ(lastPathComponent(*path).rfind("BramtelVC_", 0), 0u) << *path;
    struct stat folderInfo {};
    ASSERT_EQ(stat(parentPath(*path).c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u) << "the temporary file lies in a folder private to the user";
    EXPECT_EQ(folderInfo.st_uid, getuid());

    auto probe = probeMovie(*path);
    ASSERT_TRUE(probe) << *path;
    ASSERT_TRUE(probe->stream("video") && probe->stream("audio"));
    EXPECT_EQ(probe->stream("video")->codec, c.codec);
    EXPECT_EQ(probe->stream("video")->width, kWidth);
    EXPECT_EQ(probe->stream("audio")->codec, "pcm_s16le");
    auto times = probe->times("video");
    EXPECT_GE(times.size(), 57u) << "grabbed frames are all written";
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]) << i;
    EXPECT_LT(times.front(), 0.05) << "the recording's clock starts at its first tick";
    EXPECT_NEAR(probe->end("audio"), times.back() + kRefresh, 0.05) << "sound as long as the picture";
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
    EXPECT_FALSE(pathExists(parentPath(*path)));
  }
}

// The numbers of the stop's summary line: pictures written, ticks without a picture, refreshes
// without a tick, seconds of silence; nothing when the line is missing.
struct Summary {
  unsigned long long written = 0, missing = 0, untimed = 0;
  double silence = 0;
};
std::optional<Summary> summaryLine(const LogCapture& log) {
  for (const std::string& line : log.lines()) {
    auto at = line.find("<I>: ");
    auto text = line.find("Recording stopped: ");
    if (at == std::string::npos || text == std::string::npos) continue;
    Summary s;
    if (std::sscanf(line.c_str() + text,
                    "Recording stopped: %llu pictures written, %llu ticks without a picture, %llu refreshes without a "
                    "tick, %lf s",
                    &s.written, &s.missing, &s.untimed, &s.silence) == 4) {
      return s;
    }
  }
  return std::nullopt;
}

// What the microphone does with the sound it has captured by a refresh.
enum class Mic {
  Deliver,  // hands over everything captured so far, each buffer stamped with its capture time
  Hold,     // keeps it (a stalled or bursty source): handed over, correctly stamped, later
  Lose,     // throws it away: that sound never comes
};

struct Scenario {
  const char* name;
  double seconds;
  std::function<Mic(double)> mic;  // by recording time
  // Grabs are held up (frameGrabLock taken) from..to, in recording time.
  double stallFrom = -1, stallTo = -1;
  // Sound expected in the file by recording time: 1 the tone, 0 silence, -1 either.
  std::function<int(double)> sound;
  int lateSoundWarnings = 0;  // W lines for sound dropped after silence took its place
  // The stretches of silence in place of sound, each told at W once with its ends and length, in
  // recording time; an end of -1 lies anywhere.
  std::vector<std::pair<double, double>> dropOuts = {};
  double silence = 0;  // seconds of it all together, in the stop's summary line
};

// The drop-out lines' numbers: from, to and the length they give.
struct DropOut {
  double from = 0, to = 0, seconds = 0;
};
std::vector<DropOut> dropOutLines(const LogCapture& log) {
  std::vector<DropOut> found;
  for (const std::string& line : log.lines()) {
    auto text = line.find("No sound for the recording from ");
    if (line.find("<W>: ") == std::string::npos || text == std::string::npos) continue;
    DropOut d;
    if (std::sscanf(line.c_str() + text, "No sound for the recording from %lf s to %lf s (%lf s)", &d.from, &d.to,
                    &d.seconds) == 3) {
      found.push_back(d);
    }
  }
  return found;
}

class RecordingScenarioTest : public MovieMakerTest {
 protected:
  // Display refreshes with the scenario's microphone and grabs; the clock moves on one refresh
  // before each tick.
  void play(const Scenario& s) {
    int refreshes = static_cast<int>(std::lround(s.seconds / kRefresh));
    std::unique_lock<std::mutex> stall(Frame::frameGrabLock, std::defer_lock);
    for (int i = 0; i < refreshes; ++i) {
      loop().runFor(kRefresh);
      double t = loop().elapsed() - soundStart - kRefresh;  // the recording's time at this tick
      double due = (loop().elapsed() - soundStart) * 44100;
      while (captured + 512 <= due) captured += 512;
      switch (s.mic(t)) {
        case Mic::Lose: delivered = captured; break;
        case Mic::Hold: break;
        case Mic::Deliver: deliverHeld(due); break;
      }
      bool stalled = t >= s.stallFrom && t < s.stallTo;
      if (stalled && !stall.owns_lock()) stall.lock();
      if (!stalled && stall.owns_lock()) stall.unlock();
      link().tick();
      if (stall.owns_lock()) {
        // The sound handed on reaches the file's writer before the next tick while the grabs are
        // held up, as it does in real time: so each tick finds room for the sound captured since.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (maker->soundWritesInFlight() > 0) {
          if (std::chrono::steady_clock::now() > deadline) return ADD_FAILURE() << "sound writes still out";
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      } else {
        settle();
      }
    }
    if (stall.owns_lock()) stall.unlock();
    // A stop reads out what the device still holds, as a sound server's does.
    double due = (loop().elapsed() - soundStart) * 44100;
    if (s.mic(s.seconds) != Mic::Lose) deliverHeld(due);
  }

  void deliverHeld(double due) {
    for (; delivered < captured; delivered += 512) {
      // What waits behind this buffer: the rest of the backlog, and what is being captured.
      microphone().setWaitingSeconds((due - delivered - 512) / 44100);
      microphone().deliver(1);
    }
  }

  double captured = 0;
  double delivered = 0;
};

// Late, bursty, stalled or missing sound and stalled grabs. The first cases keep one medium
// behind the other by far more than a muxer's own interleaving window (1 s), so only the
// recorder's own ordering makes them right.
std::vector<Scenario> lateBurstyStalledOrMissingSoundAndStalledGrabs() {
  auto always = [](double) { return Mic::Deliver; };
  auto tone = [](double) { return 1; };
  return {
      {"the first sound 1.5 s after the first picture", 4, [](double t) { return t < 1.5 ? Mic::Hold : Mic::Deliver; },
       -1, -1, tone},
      {"sound in bursts of 2 s throughout", 6.5,
       [](double t) { return std::fmod(t, 2.0) < 1.975 ? Mic::Hold : Mic::Deliver; }, -1, -1, tone},
      {"3 s in the middle whose sound is lost", 8,
       [](double t) { return t >= 2 && t < 5 ? Mic::Lose : Mic::Deliver; }, -1, -1,
       [](double t) { return t >= 2 && t < 5 ? 0 : 1; }, 0, {{2, 5}}, 3.0},
      {"two stretches whose sound is lost", 7,
       [](double t) { return (t >= 1 && t < 2) || (t >= 3.5 && t < 5) ? Mic::Lose : Mic::Deliver; }, -1, -1,
       [](double t) { return (t >= 1 && t < 2) || (t >= 3.5 && t < 5) ? 0 : 1; }, 0, {{1, 2}, {3.5, 5}}, 2.5},
      {"4 s in the middle whose sound comes after them", 8.5,
       [](double t) { return t >= 2 && t < 6 ? Mic::Hold : Mic::Deliver; }, -1, -1,
       [](double t) { return t < 2 || t > 6 ? 1 : -1; }, 1, {{2, -1}}, -1},
      {"sound that stops for good", 4, [](double t) { return t < 1.5 ? Mic::Deliver : Mic::Lose; }, -1, -1,
       [](double t) { return t < 1.5 ? 1 : 0; }, 0, {{1.5, 4}}, 2.5},
      {"grabs held up for 1 s", 4, always, 1, 2, tone},
      {"grabs held up for 4 s", 7, always, 1, 5, tone},
  };
}

// Each scenario is a test of its own, so that they run side by side: each plays thousands of
// ticks, each with a grab and a write on threads of their own.
class RecordingScenarios : public RecordingScenarioTest, public ::testing::WithParamInterface<Scenario> {};
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// Every case gives a file whose packets are all in time order, which ffmpeg decodes without a
// complaint, whose pictures carry their ticks' times, whose sound lies where it was captured,
// and whose sound and picture end together.
TEST_P(RecordingScenarios, GiveAWholeFile) {
  const Scenario& s = GetParam();
  LionScope lion(true);
  auto& recorder = make();
  log.clear();
  captured = delivered = 0;
  ASSERT_TRUE(start());
  play(s);
  auto path = recorder.stop();
  ASSERT_TRUE(path);
  EXPECT_FALSE(recorder.failure()) << *recorder.failure();
  EXPECT_EQ(decodeComplaints(*path), "");
  auto probe = probeMovie(*path);
  ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio"));

  // Every packet in time order, across the streams too.
  for (std::size_t i = 1; i < probe->packets.size(); ++i) {
    ASSERT_LE(probe->packets[i - 1].time, probe->packets[i].time + 1e-9) << "packet " << i;
  }
  auto sound = probe->times("audio");
  for (std::size_t i = 1; i < sound.size(); ++i) ASSERT_LT(sound[i - 1], sound[i]) << "sound packet " << i;
  // Pictures at their ticks' times; every tick is a picture or a counted drop.
  auto times = probe->times("video");
  ASSERT_FALSE(times.empty());
  for (std::size_t i = 0; i < times.size(); ++i) {
    double ticks = times[i] / kRefresh;
    ASSERT_NEAR(ticks, std::round(ticks), 0.06) << "picture " << i << " at " << times[i];
    if (i > 0) {
      ASSERT_LT(times[i - 1], times[i]) << i;
    }
  }
  EXPECT_EQ(times.size() + recorder.droppedPictures(), recorder.recordingTicks());
  if (s.stallFrom < 0) {
    EXPECT_EQ(recorder.droppedPictures(), 0u);
  }
  double picture = times.back() + kRefresh;
  EXPECT_NEAR(picture, s.seconds, kRefresh + 1e-6) << "as long as the recording";
  EXPECT_NEAR(probe->end("audio"), picture, 0.05) << "sound and picture end together";

  auto peaks = soundPeaks(*path, 0.05);
  for (std::size_t w = 0; w < peaks.size(); ++w) {
    // Within 0.1 s of a change the sound may lie a buffer or two off.
    double from = w * 0.05, to = from + 0.05;
    int expected = s.sound(from);
    if (expected < 0 || s.sound(from - 0.1) != expected || s.sound(to + 0.1) != expected || from < 0.1 ||
        to > s.seconds - 0.1) {
      continue;
    }
    EXPECT_EQ(peaks[w] > 4000, expected == 1) << "sound at " << from << " s";
  }
  EXPECT_EQ(log.count('W', "came after silence took its place"), s.lateSoundWarnings);
  EXPECT_EQ(log.count('W', "No sound for the recording from "), static_cast<int>(s.dropOuts.size())) << "each drop-out told once";
  auto told = dropOutLines(log);
  for (std::size_t i = 0; i < std::min(told.size(), s.dropOuts.size()); ++i) {
    SCOPED_TRACE("drop-out " + std::to_string(i));
    // The microphone loses and hands over sound at ticks, and the time line takes the first
    // buffers after a gap for late stamps until a few more confirm it (silence for the pictures
    // that came meanwhile is a stretch of its own): a drop-out's ends lie within 0.1 s of the
    // scenario's.
    auto [from, to] = s.dropOuts[i];
    if (from >= 0) {
      EXPECT_NEAR(told[i].from, from, 0.1);
    }
    if (to >= 0) {
      EXPECT_NEAR(told[i].to, to, 0.1);
    }
    EXPECT_NEAR(told[i].seconds, told[i].to - told[i].from, 0.006) << "the length told is the stretch's";
  }
  auto summary = summaryLine(log);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->written, times.size());
  EXPECT_EQ(summary->missing, recorder.droppedPictures());
  if (s.silence >= 0) {
    EXPECT_NEAR(summary->silence, s.silence, 0.1) << "the real length of the drop-outs";
  }
  EXPECT_EQ(log.count('W', "Failed to write frame"), 0);
  unlink(path->c_str());
  MovieMaker::removeTemporaryFolder(*path);
}

// The scenario's words in upper camel case: "the first sound 1.5 s ..." is "TheFirstSound15S...".
std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  bool wordStart = true;
  for (const char* c = info.param.name; *c; ++c) {
    if (*c == ' ') wordStart = true;
    if (!std::isalnum(static_cast<unsigned char>(*c))) continue;
    name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    wordStart = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(LateBurstyStalledOrMissingSoundAndStalledGrabs, RecordingScenarios,
                         ::testing::ValuesIn(lateBurstyStalledOrMissingSoundAndStalledGrabs()), scenarioName);

TEST_F(RecordingScenarioTest, TicksTheDisplayDidNotDeliverLeaveGapsInThePictureTimes) {
  auto& recorder = make();
  ASSERT_TRUE(start());
  refresh(10);
  // Five refreshes pass without a tick (the tick's thread was held up), then ticking goes on.
  for (int i = 0; i < 5; ++i) loop().runFor(kRefresh);
  link().skip(5);
  refresh(10);
  auto path = recorder.stop();
  ASSERT_TRUE(path);
  auto probe = probeMovie(*path);
  ASSERT_TRUE(probe);
  auto times = probe->times("video");
  ASSERT_EQ(times.size(), 20u);
  EXPECT_NEAR(times[9], 9 * kRefresh, 0.001);
  EXPECT_NEAR(times[10], 15 * kRefresh, 0.001) << "a gap where the ticks were missing";
  EXPECT_NEAR(times[19], 24 * kRefresh, 0.001);
  EXPECT_EQ(recorder.recordingTicks(), 20u);
  EXPECT_NEAR(probe->end("audio"), 25 * kRefresh, 0.02) << "the sound fills the time the ticks missed";
  unlink(path->c_str());
  MovieMaker::removeTemporaryFolder(*path);
}

// Every picture of the file, each as red, green, blue bytes, decoded by the ffmpeg program.
std::vector<std::string> decodePictures(const std::string& path, int width, int height) {
  // Each picture once, however far apart their times.
  auto raw = runProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::vector<std::string> pictures;
  std::size_t size = static_cast<std::size_t>(width) * height * 3;
  for (std::size_t at = 0; raw && at + size <= raw->size(); at += size) pictures.push_back(raw->substr(at, size));
  return pictures;
}

// At 4K seven screen pictures fill the room that grabs may hold for the encoder. While pictures
// the recording cannot write hold all of it, a tick's grab waits for room until its deadline at
// most and then gives its tick no picture, and the ticks after it go on; once there is room again
// the ticks have their pictures, and so does the stop.
TEST_F(MovieMakerTest, AGrabThatFindsNoRoomByItsDeadlineGivesItsTickNoPicture) {
  constexpr int kWide = 3840, kHigh = 2160;
  const std::size_t screen = std::size_t{kWide} * kHigh * 4;
  const std::size_t fit = (Frame::kMaxHeldPictureBytes + screen - 1) / screen;
  platform->sim.windowListImage().setScreenSize(kWide, kHigh);
  platform->sim.screens().set({Rect{0, 0, kWide, kHigh}});
  LionScope lion(true);
  maker = MovieMaker::create(*platform, kWide, kHigh, MovieMaker::MovieFormatFLV, 1, 44100, 16, context);
  ASSERT_TRUE(maker);
  ASSERT_TRUE(start());
  // Pictures grabbed outside the recording, which no write of it lets go, fill the room.
  std::vector<std::shared_ptr<Frame>> hogs;
  while (true) {
    hogs.push_back(Frame::create(*platform, context, kWide, kHigh, nullptr));
    if (!hogs.back()->grabScreenAsync(loop().now())) break;
  }
  EXPECT_EQ(hogs.size(), fit + 1) << "the last finds no room and does not wait";
  for (int i = 0; i < 3; ++i) {
    std::uint64_t dropped = maker->droppedPictures();
    loop().runFor(kRefresh);
    link().tick();
    // The grab waits for room until its deadline, then gives up: the wait is the program's own
    // bound, and this one only waits for it, however busy the machine.
    for (int wait = 0; wait < 6000 && maker->droppedPictures() == dropped; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(maker->droppedPictures(), dropped + 1) << "tick " << i << " has no picture";
  }
  for (auto& hog : hogs) hog->dropRecordingPicture();
  refresh(10);
  loop().runFor(kRefresh);
  log.clear();
  auto path = maker->stop();
  ASSERT_TRUE(path);
  auto probe = probeMovie(*path);
  ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio"));
  auto times = probe->times("video");
  ASSERT_EQ(times.size(), 11u) << "every tick but the first three, and the stop, have their picture";
  EXPECT_NEAR(times.front(), 3 * kRefresh, 1e-3) << "no picture where the grabs found no room";
  EXPECT_EQ(maker->recordingTicks(), 14u);
  EXPECT_EQ(maker->droppedPictures(), 3u);
  EXPECT_NEAR(times.back() + kRefresh, 14 * kRefresh, 1e-3) << "as long as asked";
  EXPECT_NEAR(probe->end("audio"), times.back() + kRefresh, 0.02) << "sound and picture end together";
  auto summary = summaryLine(log);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->written, 11u);
  EXPECT_EQ(summary->missing, 3u);
  EXPECT_EQ(summary->untimed, 0u);
  EXPECT_EQ(log.count('W', "left out"), 0);
  unlink(path->c_str());
  MovieMaker::removeTemporaryFolder(*path);
}

// The screen changes at every refresh while grabs are held up, as a busy machine holds them up.
// A grab that begins late reads the screen of a later refresh than its tick's: such a tick has no
// picture, so every picture in the file shows its own refresh's screen, or one of the next few
// (a grab begins within MovieMaker::kMaxGrabLatenessSeconds), the pictures' screens never go
// back, and the ticks without one are counted.
TEST_F(RecordingScenarioTest, GrabsHeldUpGiveTheirTicksNoPictureRatherThanALaterScreen) {
  // A colour of its own for each refresh, its channels far enough apart to survive encoding.
  constexpr std::uint8_t kLevels[] = {20, 90, 160, 230};
  auto colour = [&](int refresh) {
    return Rgba{kLevels[refresh % 4], kLevels[refresh / 4 % 4], kLevels[refresh / 16 % 4], 255};
  };
  auto& screen = platform->sim.windowListImage();
  platform->sim.screens().set({Rect{0, 0, kWidth, kHeight}});
  LionScope lion(true);
  auto& recorder = make();
  ASSERT_TRUE(start());
  std::unique_lock<std::mutex> stall(Frame::frameGrabLock, std::defer_lock);
  constexpr int kRefreshes = 40, kStallFrom = 10, kStallTo = 25;
  for (int i = 0; i < kRefreshes; ++i) {
    bool stalled = i >= kStallFrom && i < kStallTo;
    if (stalled && !stall.owns_lock()) stall.lock();
    if (!stalled && stall.owns_lock()) {
      stall.unlock();
      // The held-up grab ends before the screen changes again.
      settle();
    }
    screen.fill({0, 0, kWidth, kHeight}, colour(i));
    // A held-up grab keeps its frame out of the queues.
    refresh(1, !stalled);
  }
  log.clear();
  auto path = recorder.stop();
  ASSERT_TRUE(path);
  auto probe = probeMovie(*path);
  ASSERT_TRUE(probe);
  auto times = probe->times("video");
  auto pictures = decodePictures(*path, kWidth, kHeight);
  ASSERT_EQ(pictures.size(), times.size());
  const int lateRefreshes = static_cast<int>(std::ceil(MovieMaker::kMaxGrabLatenessSeconds / kRefresh));
  int lastShown = -1;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto refresh = static_cast<int>(std::lround(times[i] / kRefresh));
    const auto* p = reinterpret_cast<const std::uint8_t*>(pictures[i].data()) + (120 * kWidth + 160) * 3;
    int shown = -1;
    for (int r = 0; r < kRefreshes; ++r) {
      if (near(Rgba{p[0], p[1], p[2], 255}, colour(r), 24)) shown = r;
    }
    // The stop reads the last refresh's screen for the refresh after it.
    int earliest = std::min(refresh, kRefreshes - 1);
    EXPECT_TRUE(shown >= earliest && shown <= earliest + lateRefreshes)
        << "the picture at refresh " << refresh << " shows the screen of refresh " << shown;
    EXPECT_GE(shown, lastShown) << "the picture at refresh " << refresh << " shows an earlier screen";
    lastShown = shown;
  }
  EXPECT_LE(times.size(), static_cast<std::size_t>(kRefreshes - (kStallTo - kStallFrom) + 2))
      << "the held-up ticks but the last have no picture";
  EXPECT_EQ(times.size() + recorder.droppedPictures(), recorder.recordingTicks());
  auto summary = summaryLine(log);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->written + summary->missing + summary->untimed, recorder.recordingTicks())
      << "the summary counts every refresh";
  unlink(path->c_str());
  MovieMaker::removeTemporaryFolder(*path);
}

// A stop before the first tick: the recording holds the picture at the stop, with its sound, and
// plays in both containers.
TEST_F(MovieMakerTest, AStopBeforeTheFirstTickHoldsThePictureAtTheStopWithItsSound) {
  for (auto format : {MovieMaker::MovieFormatFLV, MovieMaker::MovieFormatMOV}) {
    auto& recorder = make();
    recorder.setFormat(format);
    ASSERT_TRUE(start());
    loop().runFor(0.004);
    microphone().deliver(1);
    log.clear();
    auto path = recorder.stop();
    ASSERT_TRUE(path);
    std::string reason;
    EXPECT_TRUE(MovieMaker::plays(*path, &reason)) << reason;
    EXPECT_EQ(decodeComplaints(*path), "");
    auto probe = probeMovie(*path);
    ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio")) << *path;
    EXPECT_EQ(probe->times("video").size(), 1u);
    EXPECT_FALSE(probe->times("audio").empty()) << "its sound is in the file";
    EXPECT_EQ(recorder.recordingTicks(), 1u) << "the stop stands for the first tick";
    auto summary = summaryLine(log);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->written, 1u);
    EXPECT_EQ(summary->missing, 0u);
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

// A sound input slow to start holds the recording back as long: the start's steps are timed on
// the recording's clock, and a hold of more than half a second is told at W with its seconds.
TEST_F(MovieMakerTest, ASoundStartThatHoldsTheRecordingBackIsToldWithItsSeconds) {
  struct Case {
    double seconds;
    const char* step;     // the D line of the step
    const char* warning;  // the W line, or nothing
  };
  for (Case c : {Case{0.3, "Recording start: sound input took 0.300 s", nullptr},
                 Case{0.8, "Recording start: sound input took 0.800 s",
                      "Recording start: the sound input took 0.80 s to start: the recording begins that much late"}}) {
    SCOPED_TRACE(c.seconds);
    auto& recorder = make();
    microphone().whileStarting([&] { loop().advance(c.seconds); });
    log.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(log.countExact('D', c.step), 1);
    EXPECT_EQ(log.count('W', "sound input"), c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_EQ(log.countExact('W', c.warning), 1);
    }
    refresh(3);
    auto path = recorder.stop();
    ASSERT_TRUE(path);
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

TEST_F(MovieMakerTest, EveryFrameShowsTheScreenAtItsOwnTick) {
  // The screen changes colour between ticks. A frame's write starts a tick after its grab, so
  // a screen read at the write would show the next tick's colour.
  const Rgba colours[] = {{200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 255}, {220, 220, 40, 255}};
  auto& screen = platform->sim.windowListImage();
  // Screens of the frames' size, so that both read paths read all of it.
  platform->sim.screens().set({Rect{0, 0, kWidth, kHeight}});
  for (bool lion : {true, false}) {
    LionScope scope(lion);
    auto& recorder = make();
    ASSERT_TRUE(start());
    for (int tick = 0; tick < 8; ++tick) {
      screen.fill({0, 0, kWidth, kHeight}, colours[tick % 4]);
      refresh(1);
    }
    auto path = recorder.stop();
    ASSERT_TRUE(path);
    auto pictures = decodePictures(*path, kWidth, kHeight);
    ASSERT_EQ(pictures.size(), 8u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(pictures[i].data()) + (120 * kWidth + 160) * 3;
      EXPECT_TRUE(near(Rgba{p[0], p[1], p[2], 255}, colours[i % 4], 24))
          << "lion " << lion << " frame " << i << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

TEST_F(MovieMakerTest, FiftyStartAndStopCyclesLeaveNothingRunning) {
  auto& recorder = make();
  for (int cycle = 0; cycle < 50; ++cycle) {
    ASSERT_TRUE(start()) << cycle;
    refresh(cycle % 5 + 1);
    auto path = recorder.stop();
    ASSERT_TRUE(path) << cycle;
    ASSERT_TRUE(isRegularFile(*path));
    EXPECT_EQ(recorder.frameController()->freeCount() + recorder.frameController()->filledCount(),
              static_cast<std::size_t>(FrameController::kFrameCount))
        << "every frame is back in the pool once stop has returned";
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

TEST_F(MovieMakerTest, AFileThatCannotBeMadeLeavesTheRecorderStopped) {
  auto& recorder = make();
  setenv("TMPDIR", (folder + "/missing").c_str(), 1);
  EXPECT_FALSE(start());
  EXPECT_EQ(recorder.state(), MovieMaker::MovieStateStopped);
  EXPECT_EQ(log.count('E', "Unable to make a folder for the recording"), 1);
  setenv("TMPDIR", folder.c_str(), 1);
  ASSERT_TRUE(start()) << "the next start tries again";
  EXPECT_TRUE(recorder.stop());
}

TEST_F(MovieMakerTest, NoRecorderWithoutContextDisplayLinkOrMicrophone) {
  EXPECT_FALSE(MovieMaker::create(*platform, kWidth, kHeight, 1, 1, 44100, 16, nullptr));
  EXPECT_EQ(log.countExact('E', "No OpenGL context provided"), 1);

  platform->sim.displayLinks().setAvailable(false);
  EXPECT_FALSE(MovieMaker::create(*platform, kWidth, kHeight, 1, 1, 44100, 16, context));
  EXPECT_EQ(log.countPlain("Unable to create display link"), 1);
  EXPECT_EQ(log.countExact('E', "Failed to create display link"), 1);
  platform->sim.displayLinks().setAvailable(true);

  platform->audioInput = SimAudioInput::noDevice();
  EXPECT_FALSE(MovieMaker::create(*platform, kWidth, kHeight, 1, 1, 44100, 16, context));
  EXPECT_EQ(log.countExact('E', "Unable to create audio sampler"), 1);
}

TEST_F(MovieMakerTest, TheDisplayLinkCallbackTicksTheRecorderItIsGiven) {
  auto& recorder = make();
  ASSERT_TRUE(start());
  EXPECT_EQ(displayLinkCallback(nullptr), 0) << "no recorder, no tick";
  EXPECT_EQ(recorder.recordingTicks(), 0u);
  loop().runFor(kRefresh);
  EXPECT_EQ(displayLinkCallback(&recorder), 0);
  settle();
  EXPECT_EQ(recorder.recordingTicks(), 1u);
  link().tick();  // the display link calls it too
  settle();
  EXPECT_EQ(recorder.recordingTicks(), 2u);
  EXPECT_TRUE(recorder.stop());
}

TEST(FrameArray, ItemsComeOutInTheOrderTheyWentInAndOutliveTheirRemoval) {
  std::deque<std::shared_ptr<int>> array;
  for (int i = 1; i <= 3; ++i) frame_array::addItem(array, std::make_shared<int>(i));
  EXPECT_EQ(*array.front(), 3) << "new items go in at the front";
  for (int i = 1; i <= 3; ++i) {
    auto item = frame_array::getLastAndRemove(array);
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, i);
    EXPECT_EQ(item.use_count(), 1) << "the caller holds the only reference";
  }
  EXPECT_FALSE(frame_array::getLastAndRemove(array)) << "an empty array answers nothing";
  EXPECT_TRUE(array.empty());
}

TEST(FrameArray, ItemsPutInOrderComeOutInThatOrderWhateverOrderTheyWentIn) {
  std::deque<int> array;
  auto later = [](int queued, int added) { return queued > added; };
  for (int i : {3, 1, 4, 0, 2}) frame_array::addInOrder(array, i, later);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(frame_array::getLastAndRemove(array), i);
}

TEST_F(MovieMakerTest, ANewPoolHandsOutEachFrameOnceAndNoFilledOne) {
  auto pool = FrameController::create(*platform, context, kWidth, kHeight);
  ASSERT_EQ(pool->frameCount(), static_cast<std::size_t>(FrameController::kFrameCount));
  std::set<Frame*> frames;
  while (auto frame = pool->getLastFreeFrame()) frames.insert(frame.get());
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(FrameController::kFrameCount));
  EXPECT_FALSE(pool->getLastFilledFrame());
}

// Grabs held up together end in any order: the filled queue still hands their frames to the
// writes in the order of their ticks, so a write never waits for a turn queued behind its own.
TEST_F(MovieMakerTest, FilledFramesComeOutInTheOrderOfTheirTicksNotTheOrderTheyWereFilledIn) {
  auto pool = FrameController::create(*platform, context, kWidth, kHeight);
  auto first = pool->getLastFreeFrame(), second = pool->getLastFreeFrame();
  ASSERT_TRUE(first && second);
  first->setTick(0, 1);
  second->setTick(kRefresh, 2);
  pool->addFilledFrame(second);
  pool->addFilledFrame(first);
  auto nextTurn = [&]() -> std::optional<std::uint64_t> {
    auto frame = pool->getLastFilledFrame();
    return frame ? frame->writeTurn() : std::nullopt;
  };
  EXPECT_EQ(nextTurn(), 1u);
  EXPECT_EQ(nextTurn(), 2u);
}

TEST(MovieMakerSizes, RecordedPicturesAreAtMost840Wide) {
  struct Case {
    int width, height, destinationWidth, destinationHeight;
  };
  for (Case c : {Case{1440, 900, 840, 525}, Case{1920, 1080, 840, 472}, Case{1366, 768, 840, 472},
                 Case{800, 600, 800, 600}}) {
    Size size = MovieMaker::destinationSize(c.width, c.height);
    EXPECT_EQ(static_cast<int>(size.width), c.destinationWidth) << c.width;
    EXPECT_EQ(static_cast<int>(size.height), c.destinationHeight) << c.width;
  }
}

}  // namespace
}  // namespace mirovale::test

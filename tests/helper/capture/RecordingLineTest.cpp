// Recordings made through the main program's movie line protocol, on a private Xvfb screen with a
// private PulseAudio server whose default source plays a tone: the sound server as the program
// finds it at its start, and a stop sent on the line right after the start.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "MainProgram.h"
#include "platform/Files.h"
#include "support/MovieProbe.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

using Clock = std::chrono::steady_clock;

class RecordingLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.available()) GTEST_SKIP() << xvfb_.reason();
    if (!pulse_.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse_.failure();
    folder_ = makeTempFolder();
    // Without zenity on the search path the file panels are the scripted ones of "#panel" lines.
    mkdir((folder_ + "/bin").c_str(), 0700);
  }
  void TearDown() override {
    program_.reset();
    pulse_.thaw();
    if (!folder_.empty()) removeTree(folder_);
  }

  MainProgram& start() {
    MainProgram::Environment environment = RunningProgram::onDesktop(folder_, xvfb_.display(), pulse_.server());
    program_ = std::make_unique<MainProgram>(environment, folder_);
    EXPECT_TRUE(program_->started());
    return *program_;
  }
  bool waitForLog(const std::string& text, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (program_->errorOutput().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Xvfb xvfb_{640, 480};
  PulseServer pulse_;
  std::string folder_;
  std::unique_ptr<MainProgram> program_;
};

// A sound server that does not answer while the program starts (stopped until the program has
// loaded its movie) costs neither the start nor the session's recorder: the start does not reach
// for the server, so it neither waits on it nor fails for it, and once the server answers again a
// recording has its sound.
TEST_F(RecordingLineTest, ASoundServerFrozenAtTheProgramsStartIsRecordedOnceItAnswers) {
  pulse_.freeze();
  MainProgram& program = start();
  ASSERT_TRUE(waitForLog(" - audio input = real\n", 60)) << program.errorOutput();
  ASSERT_TRUE(waitForLog("Loading movie", 60)) << program.errorOutput();
  std::string started = program.errorOutput();
  EXPECT_EQ(started.find("Unable to create Movie Maker"), std::string::npos) << started;
  EXPECT_EQ(started.find("PulseAudio"), std::string::npos) << "nothing asked of the server at the start: " << started;
  pulse_.thaw();

  std::string movie = folder_ + "/after-thaw.flv";
  program.send("screenrecordingstart flv");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  program.send("#panel " + movie + "\nscreenrecordingstop");
  ASSERT_TRUE(program.waitForEvent("Store")) << program.errorOutput();
  ASSERT_EQ(program.finish(), 0) << program.errorOutput();
  std::string log = program.errorOutput();
  EXPECT_EQ(log.find("Unable to create Movie Maker"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to start recording audio"), std::string::npos) << log;

  auto probe = probeMovie(movie);
  ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio")) << log;
  auto peaks = soundPeaks(movie, 0.05);
  int loud = 0;
  for (int peak : peaks) loud += peak > 4000;
  EXPECT_GT(loud, static_cast<int>(peaks.size()) * 3 / 4) << "the tone is in the recording";
}

// "screenrecordingstop" on the line right after "screenrecordingstart", before the recording's
// first tick: the file holds the picture at the stop with its sound, and plays.
TEST_F(RecordingLineTest, AStopOnTheLineAfterTheStartGivesAFileThatPlays) {
  MainProgram& program = start();
  struct Case {
    const char* format;
    const char* codec;
  };
  int stored = 0;
  for (Case c : {Case{"flv", "flv1"}, Case{"mov", "mpeg4"}}) {
    SCOPED_TRACE(c.format);
    std::string movie = folder_ + "/at-once." + c.format;
    program.send(std::string("#panel ") + movie + "\nscreenrecordingstart " + c.format + "\nscreenrecordingstop");
    ASSERT_TRUE(program.waitForEvent("Store", ++stored)) << program.errorOutput();
    EXPECT_EQ(decodeComplaints(movie), "");
    auto probe = probeMovie(movie);
    ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio")) << program.errorOutput();
    EXPECT_EQ(probe->stream("video")->codec, c.codec);
    EXPECT_EQ(probe->stream("video")->width, 640);
    EXPECT_GE(probe->times("video").size(), 1u);
    EXPECT_FALSE(probe->times("audio").empty());
  }
  ASSERT_EQ(program.finish(), 0) << program.errorOutput();
  EXPECT_NE(program.errorOutput().find("Recording start: sound input took "), std::string::npos)
      << "the start's steps say what they took";
}

}  // namespace
}  // namespace mirovale::test

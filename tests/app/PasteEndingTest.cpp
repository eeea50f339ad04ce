// The main program ended while a paste waits for an owner that sends its text a byte at a time,
// with a recording running: the movie's other lines are answered meanwhile, and the end, by the
// movie's "quit", the end of its input or a signal, comes at once instead of after the owner,
// keeps the recording and says in the log that the paste was given up.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Transcript.h"
#include "platform/Files.h"
#include "platform/linux/X11SelectionReader.h"
#include "support/ClipboardFaults.h"
#include "support/PulseServer.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

enum class End { quitLine, endOfInput, sigterm };

struct PasteEndCase {
  End end;
  const char* name;
  const char* givenUp;  // the log's line saying the paste was given up
};

std::ostream& operator<<(std::ostream& out, const PasteEndCase& c) { return out << c.name; }

const PasteEndCase kEnds[] = {
    {End::quitLine, "quit", "Paste of clipboardgetdata given up: the program is ending"},
    {End::endOfInput, "EndOfInput", "Gave up waiting for the clipboard's owner: the program is ending"},
    {End::sigterm, "SIGTERM", "Paste of clipboardgetdata given up: the program is ending"},
};

class PasteEndingTest : public ::testing::TestWithParam<PasteEndCase> {
 protected:
  void SetUp() override {
    if (!xvfb_.available()) GTEST_SKIP() << xvfb_.reason();
    if (!pulse_.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse_.failure();
    folder_ = makeTempFolder();
    std::filesystem::create_directories(folder_ + "/config");
    std::filesystem::create_directories(folder_ + "/bin");
  }
  void TearDown() override {
    if (!folder_.empty()) removeTree(folder_);
  }

  static bool waitFor(const std::function<bool()>& condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  Xvfb xvfb_;
  PulseServer pulse_;
  std::string folder_;
};

TEST_P(PasteEndingTest, TheEndDoesNotWaitForTheOwnerAndKeepsTheRecording) {
  const PasteEndCase& c = GetParam();
  RunningProgram::Environment environment = RunningProgram::onDesktop(folder_, xvfb_.display(), pulse_.server());
  RunningProgram program({}, environment, folder_, RunningProgram::Base::empty);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitFor([&] { return program.log().find("Loading movie") != std::string::npos; }, 60)) << program.log();
  program.write("screenrecordingstart flv\n");
  ASSERT_TRUE(waitFor([&] { return program.log().find("pts=") != std::string::npos; }, 60)) << program.log();

  DisplayEnvironment display(xvfb_.display());
  FaultyClipboardOwner owner(FaultyClipboardOwner::Fault::trickles, "a text sent a byte at a time");
  ASSERT_TRUE(owner.owns());
  // The end follows the paste at once (in the same write, or as soon as the line after the paste
  // is answered), long before the read's own limit, whatever the load.
  const std::string lines = "clipboardgetdata\nsettingslocation\n";
  auto endAsked = std::chrono::steady_clock::now();
  switch (c.end) {
    case End::quitLine: program.write(lines + "quit\n"); break;
    case End::endOfInput:
      program.write(lines);
      program.closeInput();
      break;
    case End::sigterm:
      program.write(lines);
      // Answered while the paste waits for the owner's bytes.
      ASSERT_TRUE(waitFor([&] { return indexOf(transcript(program.output()), "Settings Location=") >= 0; }, 30))
          << program.log();
      endAsked = std::chrono::steady_clock::now();
      kill(program.pid(), SIGTERM);
      break;
  }
  auto status = program.wait(60);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - endAsked).count();
  RecordProperty("seconds_to_end", std::to_string(seconds));
  ASSERT_TRUE(status) << "the program did not end: " << program.log();
  std::string log = program.log();
  EXPECT_EQ(*status, 0) << log << program.errors();
  EXPECT_NE(log.find(c.givenUp), std::string::npos) << log;
  // The read never ran into its own limit: the end came first.
  EXPECT_EQ(log.find("took more than"), std::string::npos) << log;
  auto replies = transcript(program.output());
  EXPECT_GE(indexOf(replies, "Settings Location="), 0);
  EXPECT_EQ(indexOf(replies, "dataDrop"), -1);
  EXPECT_NE(log.find(" - The program ends while recording: the recording is kept at " + folder_ + "/Videos/"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Ends, PasteEndingTest, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<PasteEndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirovale::test

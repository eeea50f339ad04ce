// The main program ended in every way it can be, while it records the screen: by the movie
// ("quit", the end of its input), by a signal, by the X server going away, by the movie closing
// its output, and killed outright. Each orderly end finishes the recording and keeps it in the
// user's videos folder, puts the presentation preferences back and says why in the log; even a
// killed program leaves a recording that plays up to the kill, which the next start keeps.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "support/MovieProbe.h"
#include "support/PulseServer.h"
#include "support/RunningProgram.h"
#include "support/TempFolder.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

enum class End { quitLine, endOfInput, sigterm, sigint, sighup, xServerGone, outputClosed, killed };

struct EndCase {
  End end;
  const char* name;
  const char* format;  // of the recording
  const char* reason;  // the log's "Ending: " line; nothing for an end the movie asked for
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }

const EndCase kEnds[] = {
    {End::quitLine, "quit", "mov", nullptr},
    {End::endOfInput, "EndOfInput", "flv", nullptr},
    {End::sigterm, "SIGTERM", "mov", "received SIGTERM"},
    {End::sigint, "SIGINT", "flv", "received SIGINT"},
    {End::sighup, "SIGHUP", "mov", "received SIGHUP"},
    {End::xServerGone, "XServerGone", "mov", "the X server went away"},
    {End::outputClosed, "OutputClosed", "flv", "the movie closed its output"},
    {End::killed, "SIGKILL", "mov", nullptr},
};

const char* kDomainFile = "com.apple.iwork.keynote.plist";

class EndingTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    if (!xvfb_.available()) GTEST_SKIP() << xvfb_.reason();
    if (!pulse_.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse_.failure();
    folder_ = makeTempFolder();
    std::filesystem::create_directories(folder_ + "/config");
    std::filesystem::create_directories(folder_ + "/bin");
    // The presentation application's preferences, which the program changes while it runs.
    std::ofstream(folder_ + "/config/" + kDomainFile)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>PresentationModePlayWellWithOthers</key>\n\t<integer>0</integer>\n"
        << "\t<key>MouseVisibility</key>\n\t<integer>0</integer>\n</dict>\n</plist>\n";
  }
  void TearDown() override {
    if (!folder_.empty()) removeTree(folder_);
  }

  std::unique_ptr<RunningProgram> start(RunningProgram::Output output) {
    RunningProgram::Environment environment = RunningProgram::onDesktop(folder_, xvfb_.display(), pulse_.server());
    return std::make_unique<RunningProgram>(std::vector<std::string>{}, environment, folder_,
                                            RunningProgram::Base::empty, programPath(), output);
  }

  // Waits until the log holds the text `count` times.
  static bool waitForLog(const RunningProgram& program, const std::string& text, int count, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string log = program.log();
      int seen = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++seen;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::int64_t preference(const char* key) {
    auto domain = readPropertyListDictionary(folder_ + "/config/" + kDomainFile);
    if (!domain || !domain->count(key)) return -1;
    return domain->at(key).integerValue();
  }

  // The one recording below the folder whose name begins with the prefix.
  std::string findMovie(const std::string& folder, const std::string& prefix) {
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found = entry.path();
    }
    return found;
  }

  Xvfb xvfb_;
  PulseServer pulse_;
  std::string folder_;
};

TEST_P(EndingTest, TheRecordingIsKeptThePreferencesAreBackAndTheLogSaysWhy) {
  const EndCase& c = GetParam();
  auto program = start(c.end == End::outputClosed ? RunningProgram::Output::pipe : RunningProgram::Output::file);
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(waitForLog(*program, "Loading movie", 1, 60)) << program->log();
  ASSERT_TRUE(waitForLog(*program, "Presentation preference MouseVisibility = ", 1, 60)) << program->log();
  EXPECT_EQ(preference("MouseVisibility"), 2);
  program->write(std::string("screenrecordingstart ") + c.format + "\n");
  // Pictures on their way into the file; for the killed program, a QuickTime fragment's worth.
  ASSERT_TRUE(waitForLog(*program, "pts=", c.end == End::killed ? 45 : 10, 60)) << program->log();

  switch (c.end) {
    case End::quitLine: program->write("quit\n"); break;
    case End::endOfInput: program->closeInput(); break;
    case End::sigterm: kill(program->pid(), SIGTERM); break;
    case End::sigint: kill(program->pid(), SIGINT); break;
    case End::sighup: kill(program->pid(), SIGHUP); break;
    case End::xServerGone: kill(xvfb_.pid(), SIGKILL); break;
    case End::outputClosed:
      program->closeOutput();
      // The program learns of it at its next reply.
      program->write("settingslocation\n");
      break;
    case End::killed: kill(program->pid(), SIGKILL); break;
  }
  auto status = program->wait(60);
  ASSERT_TRUE(status) << "the program did not end: " << program->log();
  std::string log = program->log();

  if (c.end == End::killed) {
    EXPECT_EQ(*status, 128 + SIGKILL);
    // A QuickTime recording is written in fragments: it plays up to the kill.
    std::string movie = findMovie(folder_, "BramtelVC_");
    ASSERT_FALSE(movie.empty());
    auto probe = probeMovie(movie);
    ASSERT_TRUE(probe) << movie;
    EXPECT_GE(probe->times("video").size(), 30u) << movie;

    // The next start finds it left behind and keeps it as an ending program would have.
    auto next = start(RunningProgram::Output::file);
    ASSERT_TRUE(next->started());
    std::string kept = " - A recording left by an earlier run is kept at ";
    ASSERT_TRUE(waitForLog(*next, kept, 1, 60)) << next->log();
    next->write("quit\n");
    EXPECT_EQ(next->wait(60), 0) << next->log();
    std::string nextLog = next->log();
    size_t at = nextLog.find(kept);
    std::string moved = nextLog.substr(at + kept.size(), nextLog.find('\n', at) - at - kept.size());
    EXPECT_EQ(parentPath(moved), folder_ + "/Videos");
    EXPECT_TRUE(lastPathComponent(moved).starts_with("MiroVale recording ")) << moved;
    EXPECT_TRUE(moved.ends_with(".mov")) << moved;
    EXPECT_TRUE(probeMovie(moved)) << moved;
    EXPECT_TRUE(findMovie(folder_, "BramtelVC").empty()) << "no temporary recording is left";
    return;
  }
  EXPECT_EQ(*status, 0) << log;
  if (c.reason) {
    EXPECT_NE(log.find(std::string(" - Ending: ") + c.reason + "\n"), std::string::npos) << log;
  }
  else EXPECT_EQ(log.find(" - Ending: "), std::string::npos) << log;

  std::string kept = " - The program ends while recording: the recording is kept at ";
  size_t at = log.find(kept);
  ASSERT_NE(at, std::string::npos) << log;
  std::string movie = log.substr(at + kept.size(), log.find('\n', at) - at - kept.size());
  EXPECT_EQ(parentPath(movie), folder_ + "/Videos");
  EXPECT_TRUE(lastPathComponent(movie).starts_with("MiroVale recording ")) << movie;
  EXPECT_TRUE(movie.ends_with(std::string(".") + (c.format == std::string("mov") ? "mov" : "bxv"))) << movie;
  auto probe = probeMovie(movie);
  ASSERT_TRUE(probe) << movie;
  EXPECT_GE(probe->times("video").size(), 10u) << movie;
  EXPECT_TRUE(findMovie(folder_, "BramtelVC").empty()) << "no temporary recording is left";

  EXPECT_EQ(preference("PresentationModePlayWellWithOthers"), 0);
  EXPECT_EQ(preference("MouseVisibility"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndingTest, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(EndingLines, LinesQueuedBehindQuitDoNotRun) {
  std::string folder = makeTempFolder();
  RunningProgram::Environment environment = {{"XDG_CONFIG_HOME", folder + "/config"},
                                             {"MIROVALE_PLATFORM", "sim"},
                                             {"DISPLAY", std::nullopt},
                                             {"ASAN_OPTIONS", "detect_leaks=0"}};
  RunningProgram program({}, environment, folder);
  // All in one write: the calls behind "quit" wait in the input when it runs.
  std::string lines = "startup\nquit\n";
  for (int i = 0; i < 200; ++i) lines += "settings <Settings run=\"" + std::to_string(i) + "\"/>\n";
  program.write(lines);
  EXPECT_EQ(program.wait(60), 0) << program.log();
  EXPECT_FALSE(pathExists(folder + "/config/Bramtel/Bramtel/MiroVale/Settings.xml")) << program.log();
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale::test

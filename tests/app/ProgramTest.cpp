// The main program as it is started: files on its command line, a second start while it runs,
// and a start without a usable plug-in.

#include "ShellFixture.h"
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/Desktop.h"
#include "support/Faults.h"
#include "support/Programs.h"
#include "support/RunningProgram.h"
#include "support/SessionBus.h"

namespace mirovale::test {
namespace {

using Environment = RunningProgram::Environment;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeTempFolder();
    lesson = folder + "/my lesson.mrz";
    // The copy's name holds a space, so every test that hands this lesson over passes a path with
    // a space in it; the last argument lets the copy replace a file already there.
    ASSERT_TRUE(copyRegularFile(std::string(MV_APP_DIR) + "/Contents/Resources/lessons.mrz", lesson, true));
  }
  void TearDown() override { removeTree(folder); }

  // The platform as a desktop without a display would give it.
  Environment environment(bool simulated) {
    // Variables given as std::nullopt are left out of the program's environment, so DISPLAY and
    // WAYLAND_DISPLAY are never inherited and MIROVALE_PLATFORM is set only for a simulated run;
    // leak detection is asked for in every run.
    return {{"XDG_CONFIG_HOME", folder + "/config"},
            {"MIROVALE_PLATFORM", simulated ? std::optional<std::string>("sim") : std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"ASAN_OPTIONS", "detect_leaks=1"}};
  }

  std::string folder;
  std::string lesson;
};

TEST_F(ProgramTest, FilesOnTheCommandLineAreHandedOverAfterLaunch) {
  std::string video = folder + "/class.bxv";
  // The video file is never created: only its path is handed over, and the transcript is expected
  // to name it.
  RunningProgram program({lesson, video}, environment(true), folder);
  ASSERT_TRUE(program.started());
  program.write("#wait 1.5\nstartup\nloaded\n");
  // Closing the input after the last line lets the program end on its own, so wait returns its
  // exit status instead of timing out.
  program.closeInput();
  ASSERT_EQ(program.wait(60), 0) << program.errors();

  // indexOf gives -1 for a line that is missing, so each EXPECT_GT below also fails when the later
  // line never appeared, e.g. played = -1 is not greater than the index of "@loadMovie".
  auto lines = transcript(program.output());
  int played = indexOf(lines, "PlayVideoFile FileName=" + video);
  int started = indexOf(lines, "LeftRightForLesson Value=Enable");
  int loaded = indexOf(lines, "LoadXML Value=<?xml");
  EXPECT_GT(played, indexOf(lines, "@loadMovie"));
  // The lesson waits for the movie's "loaded", which comes after its start-up request.
  EXPECT_GT(started, played);
  EXPECT_GT(loaded, started) << program.output();

  // Standard error names the log file, which then holds the start's steps in order.
  EXPECT_NE(program.errors().find(" - Log file " + folder + "/log-"), std::string::npos);
  std::string log = program.log();
  size_t at = 0;
  // Each step is searched for from just after the previous match (at = found + 1), so the steps
  // must appear in this order, and the two "Opening " entries must match two separate lines, one
  // for each file on the command line.
  for (const char* step : {"Log file opened", "Dispatcher ready", "Application delegate set", "Plug-in ",
                           "Panel and movie view frame", "Version=", "Start-up variables voteOff=true",
                           "Loading movie", "Background update check", "No presentation preferences",
                           "Opening " , "Opening "}) {
    size_t found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << "step " << step << " missing or out of order";
    if (found != std::string::npos) at = found + 1;
  }
}

TEST_F(ProgramTest, SecondStartHandsItsLessonToTheRunningProgram) {
  // A private session bus is shared by both starts through DBUS_SESSION_BUS_ADDRESS; that bus is
  // how the second start finds the first.
  PrivateSessionBus bus;
  MV_REQUIRE_BUS(bus);
  Environment env = environment(false);
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  RunningProgram first({}, env, folder);
  ASSERT_TRUE(first.waitForOutput("@loadMovie", 60)) << first.errors();
  first.write("loaded\n");

  // The second start must exit with status 0 and print nothing of its own, leaving the lesson to
  // the first program.
  RunningProgram second({lesson}, env, folder);
  EXPECT_EQ(second.wait(60), 0) << second.errors();
  EXPECT_EQ(second.output(), "") << "the second start shows no movie of its own";
  EXPECT_NE(second.errors().find("Handed " + lesson + " to the running MiroVale"), std::string::npos);

  EXPECT_TRUE(first.waitForOutput("LoadXML", 60)) << first.output();
  first.closeInput();
  EXPECT_EQ(first.wait(60), 0);
  auto lines = transcript(first.output());
  EXPECT_NE(indexOf(lines, "LoadXML Value=<?xml"), -1);
}

TEST_F(ProgramTest, ASecondStartHandingOverADeviceOrAFifoLeavesTheProgramRunning) {
  PrivateSessionBus bus;
  MV_REQUIRE_BUS(bus);
  Environment env = environment(false);
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  std::string zero = folder + "/zero.mrz";
  // Reading /dev/zero never reaches an end and opening a FIFO for reading waits for a writer, so
  // either path would hold the program if it were read like a lesson.
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  Fifo fifo(folder + "/fifo.mrz");

  RunningProgram first({}, env, folder);
  ASSERT_TRUE(first.waitForOutput("@loadMovie", 60)) << first.errors();
  first.write("loaded\n");
  // The good lesson comes last, so its LoadXML in the first program shows that the two bad
  // hand-overs before it left the program working.
  for (const std::string& path : {zero, fifo.path(), lesson}) {
    RunningProgram second({path}, env, folder);
    EXPECT_EQ(second.wait(60), 0) << second.errors();
  }
  // The good lesson after the bad ones still loads: the program neither ran out of memory nor
  // waited on the FIFO.
  EXPECT_TRUE(first.waitForOutput("LoadXML", 60)) << first.log();
  first.closeInput();
  EXPECT_EQ(first.wait(60), 0);
  std::string log = first.log();
  EXPECT_NE(log.find("LoadXML failed for path " + zero + ": not a regular file"), std::string::npos) << log;
  EXPECT_NE(log.find("LoadXML failed for path " + fifo.path() + ": not a regular file"), std::string::npos) << log;
  EXPECT_FALSE(fifo.fired());
}

// Lines of the log holding the text, in order.
std::vector<std::string> logLines(const std::string& log, const std::string& text) {
  // Each match is kept from the searched text to the end of its line, dropping whatever precedes
  // it: with text "Creating path ", the line "W 12:00 Creating path /h" gives "Creating path /h".
  // A last line without '\n' still counts, and an empty log gives an empty list.
  std::vector<std::string> found;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.find(text) != std::string::npos) found.push_back(line.substr(line.find(text)));
    start = end + 1;
  }
  return found;
}

TEST_F(ProgramTest, AFirstStartMakesEachPerUserFolderWithItsLineAndNeverTheHomeFolder) {
  std::string home = folder + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  Environment env = environment(true);
  env["HOME"] = home;
  // With XDG_CONFIG_HOME unset, the per-user folders are expected under HOME/.config.
  env["XDG_CONFIG_HOME"] = std::nullopt;
  {
    RunningProgram program({}, env, folder);
    program.write("startup\n");
    program.closeInput();
    ASSERT_EQ(program.wait(60), 0) << program.errors();
    std::string bramtel = home + "/.config/Bramtel";
    auto made = logLines(program.log(), "Creating path ");
    ASSERT_GE(made.size(), 4u) << program.log();
    // Only the first four creation lines are compared, and in order: each parent folder is created
    // before the folder inside it.
    EXPECT_EQ(std::vector<std::string>(made.begin(), made.begin() + 4),
              (std::vector<std::string>{"Creating path " + bramtel, "Creating path " + bramtel + "/Temp",
                                        "Creating path " + bramtel + "/Bramtel",
                                        "Creating path " + bramtel + "/Bramtel/MiroVale"}));
  }

  // A home folder that does not exist is not made: the folders below it cannot be either.
  env["HOME"] = folder + "/gone";
  // A fresh run with HOME pointing at a folder that does not exist: the run must still end with
  // status 0, log the failure, and leave the folder uncreated.
  RunningProgram program({}, env, folder);
  program.write("startup\n");
  program.closeInput();
  ASSERT_EQ(program.wait(60), 0) << program.errors();
  EXPECT_FALSE(pathExists(folder + "/gone"));
  EXPECT_FALSE(logLines(program.log(), "Unable to create Bramtel").empty()) << program.log();
}

// On a desktop with a window manager: the teacher works in another application, the movie asks
// for a key to be typed into it, and the panel comes back to the front afterwards.
TEST_F(ProgramTest, OnADesktopKeysReachTheApplicationInFrontAndThePanelComesBack) {
  test::Desktop desktop(test::Desktop::Manager::openbox);
  // Without a display and an openbox window manager the test is skipped, not failed.
  if (!desktop.available()) GTEST_SKIP() << desktop.why();
  Environment env = environment(false);
  env["DISPLAY"] = desktop.display();
  env["MIROVALE_SIMULATE"] = "alerts,file panels,workspace";
  RunningProgram program({}, env, folder);
  // Input is read once launching has finished: the panel has been brought to the front by then.
  program.write("startup\nloaded\n");
  ASSERT_TRUE(program.waitForOutput("LeftRightForLesson", 60)) << program.errors();

  auto& client = desktop.client();
  // A sleeping process gives the desktop a second application whose window can take the focus away
  // from the panel.
  pid_t target = startProgram({"sleep", "120"});
  ASSERT_GT(target, 0);
  auto window = client.showWindow(target);
  ASSERT_TRUE(client.waitUntilActive(window, 5));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Switching away is polled through the log for up to 30 seconds, because the program sees the
  // change only when the window manager reports it.
  while (program.log().find("Setting active to NO") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(program.log().find("Setting active to NO"), std::string::npos) << "the program saw the switch";

  program.write("keypressed a\n");
  // Exactly two key events must reach the other application, the first of them a key press.
  auto keys = client.keyEvents(2, 10000);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].pid, target);
  EXPECT_TRUE(keys[0].down);
  // The focus returning to the panel is polled every 10 ms, 500 times, for about five seconds at
  // most.
  for (int i = 0; i < 500 && client.focusedPid() != program.pid(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(client.focusedPid(), program.pid()) << "the panel has the focus again";

  program.write("flashactive\n");
  program.closeInput();
  EXPECT_EQ(program.wait(60), 0) << program.errors();
  EXPECT_EQ(program.log().find("Failed to set front process back to this"), std::string::npos) << program.log();
  EXPECT_NE(program.log().find("Sending key 'a' back to active application"), std::string::npos);
  // The sleeping process is killed and reaped so that no child outlives the test.
  kill(target, SIGKILL);
  waitpid(target, nullptr, 0);
}

TEST_F(ProgramTest, MovieQuitEndsTheProgramWhileItsInputIsOpen) {
  RunningProgram program({}, environment(true), folder);
  program.write("startup\nquit\n");
  EXPECT_EQ(program.wait(60), 0) << program.errors();
  EXPECT_NE(indexOf(transcript(program.output()), "LeftRightForLesson"), -1);
}

TEST_F(ProgramTest, MissingOrOldPluginEndsTheProgram) {
  for (const std::optional<std::string>& version : {std::optional<std::string>(), std::optional<std::string>("10.0.45.2")}) {
    std::string place = makeTempFolder();
    Environment env = environment(true);
    env["MIROVALE_BUNDLE"] = makeBundle(place, version);
    RunningProgram program({lesson}, env, folder);
    // Its input stays open: the program ends on its own.
    EXPECT_EQ(program.wait(60), 0) << version.value_or("no plug-in");
      // With no usable plug-in the program writes nothing on its output, even with a lesson on its
      // command line.
      EXPECT_EQ(program.output(), "") << version.value_or("no plug-in");
    EXPECT_NE(program.log().find("Couldn't locate Flash Player.plugin version 10.1 or higher"), std::string::npos);
    removeTree(place);
  }
}

}  // namespace
}  // namespace mirovale::test

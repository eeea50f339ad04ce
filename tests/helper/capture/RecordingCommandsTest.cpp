// "screenrecordingstart" and "screenrecordingstop" on the dispatcher, with simulated services:
// the save panel answers from a script, the display link and the microphone are driven by hand.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "helper/capture/MovieMaker.h"
#include "platform/Application.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimDisplayLinks.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimWindowListImage.h"
#include "support/DispatcherFixture.h"
#include "support/Faults.h"
#include "support/MovieProbe.h"

namespace mirovale::test {
namespace {

using Event = SimMovieView::Event;
// The one event the movie view gets once a recording has been saved: tests that end in a save
// expect exactly this list, and cancelled, failed or empty stops expect no events at all.
const Event kStoreRefresh{"Store", "StoreData", "Refresh"};

// Each test gets a freshly made helper whose recorder writes its temporary movies under the test's
// home folder, so temporaryFiles and temporaryMovie can find them.
class RecordingCommandsTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // Set before the helper exists, so every recording's temporary file lands under home; a test
    // may point it elsewhere before starting a recording, as the cross-file-system test does.
    setenv("TMPDIR", home.c_str(), 1);
    makeHelper();
    // Every test of this fixture needs a recorder; without a microphone none is made, which is why
    // that case uses the plain DispatcherTest at the end.
    ASSERT_TRUE(capture().hasMovieMaker());
    // Drains the events the helper's setup sent, so a later takeEvents holds only what the test
    // itself caused.
    view->takeEvents();
  }
  void TearDown() override {
    // The helper goes first, while TMPDIR and the base fixture's folders are still in place.
    helper.reset();
    unsetenv("TMPDIR");
    DispatcherTest::TearDown();
  }
  SimFilePanels& panels() { return platform->sim.filePanels(); }
  // A short recording: a few display refreshes with their sound.
  void record(const std::optional<std::string>& format) {
    // A nullopt format is the default one, whose save panel offers both "bxv" and "flv".
    ASSERT_TRUE(capture().startRecording(format));
    runTicks();
  }
  // Each tick moves the simulated clock on by a sixtieth of a second, hands the microphone two
  // units of sound, then fires the display link; the default 10 ticks cover about a sixth of a
  // second.
  void runTicks(int ticks = 10) {
    // Looked up once per call, so the link and microphone are those that exist when runTicks
    // begins.
    auto* link = platform->sim.displayLinks().last();
    auto* microphone = platform->sim.audioInput().device();
    for (int i = 0; i < ticks; ++i) {
      loop().runFor(1.0 / 60);
      microphone->deliver(2);
      link->tick();
    }
  }
  // One display refresh that leaves the grab and write threads the time they take, with about
  // the sound a microphone gives in it. The simulated clock moves on no faster than the real one,
  // as a display's refreshes do: a grab that a busy machine holds up past its deadline gives its
  // tick no picture, and a clock that ran ahead would leave none in time.
  void tickInRealTime(int tick) {
    loop().runFor(1.0 / 60);
    // Sound comes on two ticks of three: ticks 0 and 1 deliver, tick 2 does not, tick 3 delivers
    // again, so the sound per refresh is uneven rather than fixed.
    if (tick % 3 != 2) platform->sim.audioInput().device()->deliver(1);
    platform->sim.displayLinks().last()->tick();
    // The real sleep keeps the simulated clock from running ahead of the wall clock, as the
    // comment above requires.
    std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 60));
  }
  // The temporary movie files left in the temporary folder.
  int temporaryFiles() {
    // Searches home recursively, so a temporary file inside a recorder's own subfolder is counted
    // too.
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
      // rfind with position 0 only matches at the start of the name, making this a prefix test.
      found += entry.path().filename().string().rfind("BramtelVC_", 0) == 0;
    }
    return found;
  }
};

// The mixed-case "MoV" still gives a panel that allows only "mov" and a file with mpeg4 video.
TEST_F(RecordingCommandsTest, StopMovesTheRecordingWhereTheUserChoseAndStoresIt) {
  // Through the event table, as the movie sends them.
  send("screenrecordingstart", std::string("MoV"));
  runTicks();
  std::string destination = home + "/lesson.mov";
  // The scripted answer must be queued before the stop, which is when the save panel is asked.
  panels().answer(destination);
  send("screenrecordingstop");
  ASSERT_EQ(panels().requests.size(), 1u);
  const auto& request = std::get<SavePanelRequest>(panels().requests[0]);
  EXPECT_EQ(request.title, "Save");
  EXPECT_EQ(request.message, "Save MiroVale Video");
  EXPECT_EQ(request.allowedTypes, std::vector<std::string>{"mov"});
  EXPECT_EQ(request.fileName, "");
  auto probe = probeMovie(destination);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->stream("video")->codec, "mpeg4");
  // After a successful move nothing of the recording remains in the temporary folder.
  EXPECT_EQ(temporaryFiles(), 0);
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kStoreRefresh});
  EXPECT_EQ(platform->application->windowLevel(), WindowLevel::ScreenSaver);
}

TEST_F(RecordingCommandsTest, AConfirmedReplacementReplacesTheFileThere) {
  std::string destination = home + "/old.flv";
  ASSERT_TRUE(writeFileAtomically(destination, "an older recording"));
  record(std::nullopt);
  // The second argument confirms replacing the file already at the destination.
  panels().answer(destination, true);
  EXPECT_TRUE(capture().stopRecording());
  // Without a format the panel offers both extensions, and the stored file has flv1 video.
  EXPECT_EQ(std::get<SavePanelRequest>(panels().requests[0]).allowedTypes,
            (std::vector<std::string>{"bxv", "flv"}));
  auto probe = probeMovie(destination);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->stream("video")->codec, "flv1");
  EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(RecordingCommandsTest, AFileAtTheChosenNameIsNeverReplacedWithoutTheUsersAgreement) {
  // "mine" typed, ".bxv" added: the panel never asked about "mine.bxv".
  std::string existing = home + "/mine.bxv";
  ASSERT_TRUE(writeFileAtomically(existing, "a teacher's recording"));
  record(std::string("flv"));
  // The answer lacks an extension; the recorder adds ".bxv" and finds "mine.bxv" taken, so the
  // move fails and the existing file is left as it was.
  panels().answer(home + "/mine");
  EXPECT_FALSE(capture().stopRecording());
  EXPECT_EQ(readFile(existing), "a teacher's recording");
  // Checked in two parts because the temporary path between "Failed to move " and " to " is not
  // known to the test.
  EXPECT_EQ(log.count('W', "Failed to move "), 1);
  EXPECT_EQ(log.count('W', " to " + existing), 1);
  EXPECT_EQ(temporaryFiles(), 1) << "the recording stays in its temporary file";
  EXPECT_TRUE(view->takeEvents().empty()) << "nothing is stored";
}

TEST_F(RecordingCommandsTest, AMovedRecordingHasTheModeOfANewFile) {
  // With umask 027 a new file gets 0666 & ~027 = 0640; the moved recording must carry that mode,
  // not the temporary file's 0600.
  mode_t saved = umask(027);
  record(std::string("flv"));
  std::string destination = home + "/class.bxv";
  panels().answer(destination);
  EXPECT_TRUE(capture().stopRecording());
  // Restored only after the stop, because the destination's mode is settled during the move.
  umask(saved);
  struct stat st {};
  ASSERT_EQ(stat(destination.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "not the private temporary file's 0600";
}

TEST_F(RecordingCommandsTest, AcrossFileSystemsTheRecordingIsCopiedThenRemoved) {
  struct stat shm {}, here {};
  // Runs only where /dev/shm is on another device than home, so a plain rename cannot move the
  // file and a copy followed by removal is needed.
  if (stat("/dev/shm", &shm) != 0 || stat(home.c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/mirovale-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  std::string other = pattern;
  // Only this test's recording is created under /dev/shm; the fixture's TearDown unsets TMPDIR
  // afterwards.
  setenv("TMPDIR", other.c_str(), 1);
  record(std::string("flv"));
  std::string destination = home + "/copied.flv";
  panels().answer(destination);
  EXPECT_TRUE(capture().stopRecording());
  EXPECT_TRUE(probeMovie(destination));
  // The temporary folder must end up empty, so the source is removed after the copy.
  EXPECT_TRUE(std::filesystem::is_empty(other)) << "nothing is left in the temporary folder";
  removeTree(other);
}

TEST_F(RecordingCommandsTest, CancelDeletesTheRecordingAndAFailedMoveKeepsIt) {
  record(std::string("flv"));
  // A cancelled panel makes the stop fail and deletes the recording.
  panels().cancel();
  EXPECT_FALSE(capture().stopRecording());
  EXPECT_EQ(temporaryFiles(), 0);
  EXPECT_TRUE(view->takeEvents().empty());

  // An unknown format string still starts a recording; the failure in this half comes from the
  // missing destination folder.
  record(std::string("anything"));
  std::string destination = home + "/no/such/folder/movie.flv";
  panels().answer(destination);
  EXPECT_FALSE(capture().stopRecording());
  EXPECT_EQ(log.count('W', "Failed to move "), 1);
  EXPECT_EQ(temporaryFiles(), 1) << "the recording stays in its temporary file";
  EXPECT_TRUE(view->takeEvents().empty()) << "nothing is stored";
}

// The temporary movie file of the running recording.
std::string temporaryMovie(const std::string& folder) {
  // Returns the first file with the temporary prefix; during a recording only one is expected
  // under home.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("BramtelVC_", 0) == 0) return entry.path();
  }
  // An empty path when no recording file exists yet.
  return "";
}

TEST_F(RecordingCommandsTest, AFullDiskCutsTheRecordingWhichIsOfferedOnlyWhenItPlaysUpToTheCut) {
  struct Case {
    const char* format;
    bool playsBeforeTheDiskIsFull;
  };
  // Two formats, each cut either after some pictures reached the disk or before any did.
  for (Case c : {Case{"flv", true}, Case{"mov", true}, Case{"flv", false}, Case{"mov", false}}) {
    std::string what = std::string(c.format) + (c.playsBeforeTheDiskIsFull ? ", full later" : ", full at once");
    // Log, view events and panel requests accumulate across cases, so each case starts them empty.
    log.clear();
    view->takeEvents();
    panels().requests.clear();
    std::string destination = home + "/cut." + c.format;
    // Removes the file an earlier case with the same format saved there, so a later probe cannot
    // read a stale file.
    unlink(destination.c_str());
    ASSERT_TRUE(capture().startRecording(std::string(c.format))) << what;
    std::string movie = temporaryMovie(home);
    if (c.playsBeforeTheDiskIsFull) {
      // Until pictures are on the disk (for QuickTime a fragment that holds some), however slowly
      // the encoder goes.
      for (int i = 0; i < 3000 && !(i % 10 == 0 && MovieMaker::plays(movie)); ++i) tickInRealTime(i);
      ASSERT_TRUE(MovieMaker::plays(movie)) << what;
    }
    {
      // The limit sits 512 bytes past the file's current size, so writing soon runs into it; the
      // block scope lifts it after the stop, before the checks and the next case.
      test::FileSizeLimit disk(std::filesystem::file_size(movie) + 512);
      ASSERT_TRUE(disk.set());
      // About two seconds of real-time refreshes, enough for the writes to reach the limit.
      for (int i = 0; i < 120; ++i) tickInRealTime(i);
      panels().answer(destination);
      EXPECT_FALSE(capture().stopRecording()) << what << ": a cut recording is never reported saved";
    }
    std::string warnings;
    // Warnings and errors are gathered only to be printed if a check fails.
    for (const auto& line : log.lines()) {
      if (line.find("<W>: ") != std::string::npos || line.find("<E>: ") != std::string::npos) warnings += line + "\n";
    }
    // Reported exactly once, however many writes fail after the cut.
    EXPECT_EQ(log.count('W', ": file too large"), 1) << what << ": once, with the reason\n" << warnings;
    if (c.playsBeforeTheDiskIsFull) {
      EXPECT_EQ(log.count('W', "it plays up to where writing stopped"), 1) << what << "\n" << warnings;
      EXPECT_EQ(panels().requests.size(), 1u) << what;
      auto probe = probeMovie(destination);
      ASSERT_TRUE(probe && !probe->times("video").empty()) << what << ": it plays up to the cut";
      EXPECT_EQ(view->takeEvents(), std::vector<Event>{kStoreRefresh}) << what;
      EXPECT_EQ(temporaryFiles(), 0) << what;
    } else {
      EXPECT_TRUE(panels().requests.empty()) << what << ": nothing to offer";
      EXPECT_EQ(log.count('W', "and does not play"), 1) << what;
      EXPECT_EQ(log.count('W', "left at " + movie), 1) << what;
      EXPECT_TRUE(isRegularFile(movie)) << what << ": what was written stays";
      EXPECT_TRUE(view->takeEvents().empty()) << what << ": nothing is stored";
      // Removes the folder holding the stranded file; otherwise the next case's temporaryMovie
      // could find this one first.
      removeTree(parentPath(movie));
    }
  }
}

TEST_F(RecordingCommandsTest, StopWithoutARecordingOpensNoPanel) {
  EXPECT_FALSE(capture().stopRecording());
  EXPECT_TRUE(panels().requests.empty());
  record(std::string("mov"));
  // A second start while one runs is refused and must not change the running recording.
  EXPECT_FALSE(capture().startRecording(std::string("flv"))) << "one recording at a time";
  EXPECT_EQ(log.countExact('W', "Failed to start recording"), 1);
  panels().answer(home + "/a.mov");
  EXPECT_TRUE(capture().stopRecording());
  // The panel still offers only "mov", the running recording's format.
  EXPECT_EQ(std::get<SavePanelRequest>(panels().requests[0]).allowedTypes, std::vector<std::string>{"mov"})
      << "a refused start leaves the running recording's format";
}

TEST_F(RecordingCommandsTest, RecordingsLeftByARunThatEndedWithoutThemAreKeptAtTheNextStart) {
  // A playable recording to leave behind.
  std::string made = home + "/made.flv";
  // A real, playable recording that the leftover files are copied from.
  record(std::string("flv"));
  panels().answer(made);
  ASSERT_TRUE(capture().stopRecording());
  std::string videos = home + "/My Videos";
  mkdir(videos.c_str(), 0700);
  mkdir((home + "/config").c_str(), 0700);
  // Points the user's videos folder at "My Videos", where kept recordings are expected to go.
  writeFileAtomically(home + "/config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + videos + "\"\n");
  // Makes the folder and a file in it: given bytes are written as they are, otherwise the playable
  // recording is copied.
  auto leave = [&](const std::string& folder, const std::string& name, const std::optional<std::string>& bytes) {
    mkdir((home + "/" + folder).c_str(), 0700);
    std::string path = home + "/" + folder + "/" + name;
    if (bytes) writeFileAtomically(path, *bytes);
    else copyRegularFile(made, path, false);
    return path;
  };
  std::string cut = leave("BramtelVC-killed", "BramtelVC_1.000000.flv", std::nullopt);
  // UTIME_OMIT leaves the access time alone; only the modification time is set to a fixed second
  // so the kept file's name can be predicted.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // 2023-11-14, 22:13:20 UTC
  utimensat(AT_FDCWD, cut.c_str(), times, 0);
  std::string broken = leave("BramtelVC-broken", "BramtelVC_2.000000.flv", std::string("FLV and nothing more"));
  std::string running = leave("BramtelVC-running", "BramtelVC_3.000000.flv", std::nullopt);
  mkdir((home + "/BramtelVC-empty").c_str(), 0700);
  // A program still recording holds its folder.
  int held = open((home + "/BramtelVC-running").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  log.clear();
  capture().keepStrandedRecordings();
  close(held);

  // Named by the time it was last written, in local time, as an ending program names it.
  char stamp[64];
  time_t when = 1700000000;
  struct tm local;
  // Formatted in local time, as the recorder names it, so the expected name holds in any time
  // zone.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", localtime_r(&when, &local));
  std::string kept = videos + "/MiroVale recording " + stamp + ".bxv";
  EXPECT_EQ(log.countExact('W', "A recording left by an earlier run is kept at " + kept), 1);
  auto probe = probeMovie(kept);
  ASSERT_TRUE(probe) << kept;
  EXPECT_EQ(probe->stream("video")->codec, "flv1");
  EXPECT_FALSE(pathExists(home + "/BramtelVC-killed"));
  EXPECT_FALSE(pathExists(home + "/BramtelVC-empty"));

  EXPECT_EQ(log.count('W', "A recording left by an earlier run does not play ("), 1);
  EXPECT_EQ(log.count('W', "): left at " + broken), 1);
  EXPECT_TRUE(isRegularFile(broken));
  EXPECT_TRUE(isRegularFile(running)) << "a running program's recording is not touched";
  // Exactly two warnings, the kept one and the broken one: the killed and empty folders go without
  // a word and the locked one is skipped.
  EXPECT_EQ(log.count('W', ""), 2);
}

// Stopped on the line after the start, before the first tick: the picture at the stop is the
// recording. Where not even that can be read, nothing is offered or stored, and the log says so.
TEST_F(RecordingCommandsTest, AStopRightAfterTheStartKeepsThePictureAtTheStopOrSaysNothingWasRecorded) {
  // No tick runs between start and stop, so the only picture is the one taken at the stop.
  send("screenrecordingstart", std::string("flv"));
  std::string destination = home + "/at-once.flv";
  panels().answer(destination);
  EXPECT_TRUE(capture().stopRecording());
  auto probe = probeMovie(destination);
  ASSERT_TRUE(probe && probe->stream("video") && probe->stream("audio"));
  EXPECT_EQ(probe->times("video").size(), 1u);
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kStoreRefresh});

  // Second half: the screen can no longer be read, so not even the stop's picture exists.
  platform->sim.windowListImage().setReadable(false);
  send("screenrecordingstart", std::string("mov"));
  // Cleared after the start, so the count below covers only the stop.
  log.clear();
  EXPECT_FALSE(capture().stopRecording());
  // Still the one request from the first half: no new panel was opened.
  EXPECT_EQ(panels().requests.size(), 1u) << "no save panel for a recording without a picture";
  EXPECT_EQ(log.count('W', "Nothing could be recorded"), 1);
  EXPECT_EQ(temporaryFiles(), 0);
  EXPECT_TRUE(view->takeEvents().empty());
  // Restored so that nothing after this test sees an unreadable screen.
  platform->sim.windowListImage().setReadable(true);
}

// Uses the plain DispatcherTest, since the fixture's SetUp asserts that a recorder exists.
TEST_F(DispatcherTest, WithoutAMicrophoneThereIsNoRecorder) {
  // Replaced before makeHelper, which is when the helper decides whether there is a recorder.
  platform->audioInput = SimAudioInput::noDevice();
  makeHelper();
  EXPECT_FALSE(capture().hasMovieMaker());
  EXPECT_FALSE(capture().startRecording(std::string("flv")));
  EXPECT_FALSE(capture().stopRecording());
}

}  // namespace
}  // namespace mirovale::test

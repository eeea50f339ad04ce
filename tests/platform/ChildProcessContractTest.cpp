// What every child process launcher promises, run on the recording simulation and on posix_spawn
// with a stand-in program that records its folder and arguments and ends when told.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/linux/SystemRunLoop.h"
#include "platform/sim/SimChildProcessLauncher.h"
#include "platform/sim/SimRunLoop.h"
#include "support/BackingName.h"
#include "support/RecordedRuns.h"

namespace mirovale {
namespace {

using Arguments = std::vector<std::string>;

// What a started program saw: its working folder (links resolved), then its arguments.
using Start = std::vector<std::string>;

// The stand-in program and the folders a test names, for both backings. The stand-in ends when
// told, or when the test's folder is gone.
class Folder : public test::RecordedRuns {
 public:
  Folder() {
    std::filesystem::create_directories(path() + "/work folder");
    std::filesystem::create_directory_symlink(path() + "/work folder", path() + "/link to work");
    writeStandIn(program(), true,
                 "while [ ! -e '" + path() + "/exit.'$$ ]; do\n  [ -d '" + path() +
                     "' ] || exit 1\n  sleep 0.02\ndone\nexit $(cat '" + path() + "/exit.'$$)\n");
    std::ofstream(path() + "/notes.txt") << "not a program";
  }
  const std::string& path() const { return folder(); }
  std::string program() const { return path() + "/child"; }

  // Tells the stand-in with that process id to end with the status.
  void end(pid_t pid, int status) const {
    std::string exit = path() + "/exit." + std::to_string(pid);
    std::ofstream(exit + ".tmp") << status;
    std::filesystem::rename(exit + ".tmp", exit);
  }
};

std::string currentFolder() { return std::filesystem::current_path().string(); }
// canonical follows links, so a start in the linked folder compares equal to one in the work
// folder.
std::string resolved(const std::string& folder) { return std::filesystem::canonical(folder).string(); }

class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  explicit SimDriver(const Folder&) {}
  ChildProcessLauncher& launcher() { return launcher_; }
  // The count is not used: every launch recorded since the last call is returned and seen_ moves
  // past them, so each start is reported once. A request without a folder counts as started in the
  // current folder.
  std::vector<Start> starts(std::size_t) {
    std::vector<Start> starts;
    for (std::size_t i = seen_; i < launcher_.launches().size(); ++i) {
      const auto& request = launcher_.launches()[i].request;
      Start start{resolved(request.workingFolder.value_or(currentFolder()))};
      start.insert(start.end(), request.arguments.begin(), request.arguments.end());
      starts.push_back(start);
    }
    seen_ = launcher_.launches().size();
    return starts;
  }
  // The program ends on its own with the status.
  void end(pid_t pid, int status) { launcher_.end(pid, status); }
  bool runs(pid_t pid) { return launcher_.running(pid); }
  RunLoop& loop() { return loop_; }
  // Nothing stays of an ended process.
  bool reaped(pid_t pid) { return !launcher_.running(pid); }

 private:
  SimRunLoop loop_;
  SimChildProcessLauncher launcher_;
  std::size_t seen_ = 0;
};

class SpawnDriver {
 public:
  static constexpr const char* kName = "Spawn";
  explicit SpawnDriver(const Folder& folder) : folder_(folder) {}
  ChildProcessLauncher& launcher() { return launcher_; }
  std::vector<Start> starts(std::size_t count) { return folder_.take(count); }
  void end(pid_t pid, int status) { folder_.end(pid, status); }
  // Signal 0 sends nothing; it only checks that the process still exists.
  bool runs(pid_t pid) { return kill(pid, 0) == 0; }
  RunLoop& loop() { return loop_; }
  // No zombie stays.
  bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

 private:
  SystemRunLoop loop_;
  // Only a reference is kept, so the Folder must outlive the driver. The fixture declares folder
  // before driver, so folder is built first and destroyed last.
  const Folder& folder_;
  SpawnChildProcessLauncher launcher_;
};

template <typename Driver>
class ChildProcessContract : public ::testing::Test {
 protected:
  ChildProcessLauncher& launcher() { return driver.launcher(); }
  Folder folder;
  Driver driver{folder};
};

using Backings = ::testing::Types<SimDriver, SpawnDriver>;
TYPED_TEST_SUITE(ChildProcessContract, Backings, test::BackingName);

TYPED_TEST(ChildProcessContract, StartsTheProgramWithItsArgumentsInItsFolderAndReportsItsEnd) {
  struct Case {
    const char* name;
    Arguments arguments;
    std::optional<std::string> folder;
    int status;
  };
  // Arguments with spaces, shell syntax and an empty string must reach the program unchanged, one
  // for one.
  const Case cases[] = {
      {"arguments as they stand", {"-settings", "/data folder", "$(touch x); `y`", ""}, "/work folder", 0},
      {"no arguments, the launcher's folder", {}, std::nullopt, 3},
      {"a folder reached through a link", {"--"}, "/link to work", 255},
  };
  for (const auto& c : cases) {
    std::optional<std::string> folder;
    if (c.folder) folder = this->folder.path() + *c.folder;
    std::string error;
    // The request is program, arguments and an optional working folder. Without a folder, the
    // expected start is the launcher's current folder.
    auto child = this->launcher().launch({this->folder.program(), c.arguments, folder}, &error);
    ASSERT_TRUE(child) << c.name << ": " << error;
    EXPECT_GT(child->processIdentifier(), 0) << c.name;
    Start expected{resolved(folder.value_or(currentFolder()))};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(this->driver.starts(1), std::vector<Start>{expected}) << c.name;
    EXPECT_TRUE(child->isRunning()) << c.name;
    // terminationStatus stays empty until the end has been seen and then holds the exit status.
    EXPECT_FALSE(child->terminationStatus()) << c.name << ": no status while it runs";

    this->driver.end(child->processIdentifier(), c.status);
    EXPECT_EQ(child->waitUntilExit(), c.status) << c.name;
    EXPECT_FALSE(child->isRunning()) << c.name;
    EXPECT_EQ(child->terminationStatus(), c.status) << c.name;
  }
}

TYPED_TEST(ChildProcessContract, TerminateEndsTheProgramAsItsSignalDoes) {
  std::string error;
  auto child = this->launcher().launch({this->folder.program(), {}, std::nullopt}, &error);
  ASSERT_TRUE(child) << error;
  ASSERT_EQ(this->driver.starts(1).size(), 1u);
  child->terminate();
  // A program ended by SIGTERM must be reported as 128 plus the signal number.
  EXPECT_EQ(child->waitUntilExit(), 128 + SIGTERM);
  child->terminate();
  EXPECT_EQ(child->terminationStatus(), 128 + SIGTERM) << "a second terminate changes nothing";
}

TYPED_TEST(ChildProcessContract, AReleasedProgramGoesOnRunning) {
  std::string error;
  auto child = this->launcher().launch({this->folder.program(), {}, std::nullopt}, &error);
  ASSERT_TRUE(child) << error;
  ASSERT_EQ(this->driver.starts(1).size(), 1u);
  pid_t pid = child->processIdentifier();
  child.reset();
  EXPECT_TRUE(this->driver.runs(pid));
  this->driver.end(pid, 0);
}

TYPED_TEST(ChildProcessContract, RefusesWhatCannotStartWithTheReason) {
  struct Case {
    const char* name;
    std::string program;
    std::optional<std::string> folder;
  };
  // Each case must be refused with a reason: a missing program, a non-program file, a folder given
  // as the program, or a working folder that is missing or is a file.
  const Case cases[] = {
      {"a missing program", this->folder.path() + "/missing", std::nullopt},
      {"a file that is no program", this->folder.path() + "/notes.txt", std::nullopt},
      {"a folder", this->folder.path() + "/work folder", std::nullopt},
      {"a missing working folder", this->folder.program(), this->folder.path() + "/missing"},
      {"a file as working folder", this->folder.program(), this->folder.path() + "/notes.txt"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(this->launcher().launch({c.program, {"x"}, c.folder}, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name << ": the reason is given";
  }
  // starts(0) asks the spawn backing for no records, while the sim backing returns every launch
  // since the last call, so both must find none here.
  EXPECT_TRUE(this->driver.starts(0).empty()) << "nothing started";
}

TYPED_TEST(ChildProcessContract, ItsEndIsToldOnTheMainThreadOnceWhileItIsHeld) {
  RunLoop& loop = this->driver.loop();
  // Turns the loop until `done`, for at most a minute of the test's own time.
  auto turnUntil = [&](const std::function<bool()>& done) {
    // The bound is in real time, so a callback that never comes fails the test instead of hanging
    // it.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < giveUp) loop.runFor(0.01);
    return done();
  };
  auto launch = [&] {
    std::string error;
    auto child = this->launcher().launch({this->folder.program(), {}, std::nullopt}, &error);
    EXPECT_TRUE(child) << error;
    EXPECT_EQ(this->driver.starts(1).size(), 1u);
    return child;
  };
  std::thread::id mainThread = std::this_thread::get_id();
  const struct {
    const char* name;
    bool endedFirst;  // ended and asked about before the watch begins
    bool byTerminate;
  } cases[] = {{"ends on its own", false, false}, {"ended already", true, false}, {"terminated", false, true}};
  for (const auto& c : cases) {
    auto child = launch();
    ASSERT_TRUE(child);
    pid_t pid = child->processIdentifier();
    if (c.endedFirst) {
      this->driver.end(pid, 4);
      // Waiting here collects the status before whenEnded is called.
      child->waitUntilExit();
    }
    int calls = 0;
    std::optional<int> status;
    child->whenEnded(loop, [&] {
      ++calls;
      EXPECT_EQ(std::this_thread::get_id(), mainThread) << c.name;
      status = child->terminationStatus();
    });
    if (c.byTerminate) child->terminate();
    else if (!c.endedFirst) this->driver.end(pid, 4);
    EXPECT_TRUE(turnUntil([&] { return calls > 0; })) << c.name;
    EXPECT_EQ(status, c.byTerminate ? 128 + SIGTERM : 4) << c.name;
    // By the time the callback runs, nothing of the process may stay; for the spawn backing, that
    // means no zombie.
    EXPECT_TRUE(this->driver.reaped(pid)) << c.name;
    // Further turns of the loop, so that a second call would be caught.
    loop.runFor(0.05);
    EXPECT_EQ(calls, 1) << c.name;
  }

  // Released before its end: nothing is called.
  auto child = launch();
  ASSERT_TRUE(child);
  pid_t pid = child->processIdentifier();
  bool called = false;
  child->whenEnded(loop, [&] { called = true; });
  // Releasing the handle before the end cancels the watch: the loop turns for 0.2 s after the end,
  // and the callback must not run.
  child.reset();
  this->driver.end(pid, 0);
  loop.runFor(0.2);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace mirovale

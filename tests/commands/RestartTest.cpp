// The restart tool: it waits until the bundle's program has ended, then starts it again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "StandIn.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/SpawnWorkspace.h"
#include "platform/sim/SimApplication.h"
#include "support/DispatcherFixture.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

// The tool is taken from the built bundle's resources.
const std::string kRestart = std::string(MV_APP_DIR) + "/Contents/Resources/Restart";

// The process id written at the start of a stand-in's line.
std::string pidOf(const std::string& line) { return line.substr(0, line.find(' ')); }

TEST_F(DispatcherTest, RestartToolStartsTheProgramAgainOnceItHasEnded) {
  test::StandInBundle standIn(home);
  ASSERT_TRUE(spawnDetached({standIn.programPath(), "first"}));
  ASSERT_TRUE(standIn.waitForLines(1));

  // The tool runs on another thread, so the test can watch it waiting; timing out after 400 ms
  // shows it is still running.
  auto restart = std::async(std::launch::async, [&] { return runProgram({kRestart, standIn.bundlePath()}); });
  EXPECT_EQ(restart.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
      << "the tool waits while the program runs";
  EXPECT_EQ(standIn.lines().size(), 1u) << "nothing is started while the program runs";

  standIn.release();
  ASSERT_TRUE(standIn.waitForLines(2));
  auto lines = standIn.lines();
  // The second line comes from a new process; with no space after its pid, it was started with no
  // arguments.
  EXPECT_NE(pidOf(lines[1]), pidOf(lines[0]));
  EXPECT_EQ(lines[1].find(' '), std::string::npos) << "started without arguments: " << lines[1];
  EXPECT_EQ(restart.get(), 0);
}

TEST_F(DispatcherTest, RestartToolRefusesWhatItCannotRestart) {
  std::filesystem::create_directories(home + "/Empty.app/Contents");
  // No bundle argument, a bundle with no program and two arguments must each end with a non-zero
  // status.
  for (std::vector<std::string> arguments : {std::vector<std::string>{kRestart},
                                             std::vector<std::string>{kRestart, home + "/Empty.app"},
                                             std::vector<std::string>{kRestart, "a", "b"}}) {
    auto status = runProgram(arguments);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0) << arguments.size();
  }
}

TEST_F(DispatcherTest, RestartMrQuitsAndTheApplicationComesBack) {
  // The stand-in bundle carries the tool as the application's bundle does.
  test::StandInBundle standIn(home);
  std::filesystem::copy_file(kRestart, standIn.bundlePath() + "/Contents/Resources/Restart");
  platform->bundle = MainBundle(standIn.bundlePath());
  platform->workspace = std::make_unique<SpawnWorkspace>();
  makeHelper();
  ASSERT_TRUE(spawnDetached({standIn.programPath(), "first"}));
  ASSERT_TRUE(standIn.waitForLines(1));

  EXPECT_TRUE(send("restartmr", "x"));
  EXPECT_EQ(platform->sim.application().terminateRequests, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(standIn.lines().size(), 1u);

  standIn.release();  // the running application ends
  ASSERT_TRUE(standIn.waitForLines(2));
}

}  // namespace
}  // namespace mirovale

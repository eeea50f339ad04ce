// The restart tool: it waits until the bundle's program has ended, then starts it again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/linux/Spawn.h"
#include "support/DispatcherFixture.h"
#include "support/StandIn.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

const std::string kRestart = std::string(MV_APP_DIR) + "/Contents/Resources/Restart";

// The process id written at the start of a stand-in's line.
std::string pidOf(const std::string& line) { return line.substr(0, line.find(' ')); }

TEST_F(DispatcherTest, RestartToolStartsTheProgramAgainOnceItHasEnded) {
  test::StandInBundle standIn(home);
  ASSERT_TRUE(spawnDetached({standIn.programPath(), "first"}));
  ASSERT_TRUE(standIn.waitForLines(1));

  auto restart = std::async(std::launch::async, [&] { return runProgram({kRestart, standIn.bundlePath()}); });
  // 400 ms gives the tool several of its 100 ms polls in which to return if it did not wait.
  EXPECT_EQ(restart.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
      << "the tool waits while the program runs";
  EXPECT_EQ(standIn.lines().size(), 1u) << "nothing is started while the program runs";

  standIn.release();
  ASSERT_TRUE(standIn.waitForLines(2));
  auto lines = standIn.lines();
  // A different process id shows a new process, not the first one writing twice.
  EXPECT_NE(pidOf(lines[1]), pidOf(lines[0]));
  // "first" is not a "-name value" pair, so the restart carries no arguments.
  EXPECT_EQ(lines[1].find(' '), std::string::npos) << "started without arguments: " << lines[1];
  EXPECT_EQ(restart.get(), 0);
}

TEST_F(DispatcherTest, RestartToolRefusesWhatItCannotRestart) {
  std::filesystem::create_directories(home + "/Empty.app/Contents");
  // No bundle, a bundle with no program, and one argument too many must each give a nonzero
  // status.
  for (std::vector<std::string> arguments : {std::vector<std::string>{kRestart},
                                             std::vector<std::string>{kRestart, home + "/Empty.app"},
                                             std::vector<std::string>{kRestart, "a", "b"}}) {
    auto status = runProgram(arguments);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0) << arguments.size();
  }
}

}  // namespace
}  // namespace mirovale

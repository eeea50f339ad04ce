// "restartmr": the dispatcher quits and the restart tool brings the application back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/linux/Spawn.h"
#include "platform/linux/SpawnWorkspace.h"
#include "platform/sim/SimApplication.h"
#include "support/DispatcherFixture.h"
#include "support/StandIn.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

const std::string kRestart = std::string(MV_APP_DIR) + "/Contents/Resources/Restart";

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

// One program per preferences folder: a later start hands its files to the first and ends.

#include <unistd.h>

#include "app/SingleInstance.h"
#include "platform/Files.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimRunLoop.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

// The fixture stands for two programs on one machine: two notification centres share one bus and
// one run loop, and each test drains the loop before checking what was delivered.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = makeTempFolder(); }
  void TearDown() override { removeTree(folder); }

  std::string folder;
  SimRunLoop loop;
  // Members are built in declaration order, so the bus must come before the two centres that take
  // it in their initialisers.
  std::shared_ptr<SimNotificationBus> bus = std::make_shared<SimNotificationBus>();
  SimDistributedNotificationCenter firstCenter{loop, bus};
  SimDistributedNotificationCenter laterCenter{loop, bus};
  LogCapture log;
};

TEST_F(SingleInstanceTest, LaterStartHandsItsFilesOverInOrder) {
  std::string lock = folder + "/MiroVale.lock";
  // The second argument is true here; with false, as in the test further down, a later start
  // cannot hand anything over.
  SingleInstance first(firstCenter, true, lock);
  ASSERT_TRUE(first.claim());

  SingleInstance later(laterCenter, true, lock);
  EXPECT_FALSE(later.claim());
  // Having lost the claim, the later start hands both paths over, and an empty list is still
  // answered true.
  EXPECT_TRUE(later.handOver({"/a/one.mrz", "/a/two.bxv"}));
  EXPECT_TRUE(later.handOver({}));
  // A program on another preferences folder, and a path that is not a full one, are ignored.
  laterCenter.post({SingleInstance::kOpenFileNotification, folder + "/other.lock", {{"Path", "/a/other.mrz"}}});
  laterCenter.post({SingleInstance::kOpenFileNotification, lock, {{"Path", "relative.mrz"}}});
  loop.drain();

  // Hand-overs that arrive before the program is ready wait for it.
  std::vector<std::string> opened;
  int activations = 0;
  // Both hand-overs arrived before deliverTo was given, so the two full paths are delivered at
  // this call, in the order they were handed over, with one activation.
  first.deliverTo([&](const std::string& path) { opened.push_back(path); }, [&] { ++activations; });
  EXPECT_EQ(opened, (std::vector<std::string>{"/a/one.mrz", "/a/two.bxv"}));
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(log.count('W', "Ignored a file handed over without a full path: relative.mrz"), 1);

  // Once deliverTo has been set, a later hand-over reaches the callback as soon as the loop is
  // drained.
  laterCenter.post({SingleInstance::kOpenFileNotification, lock, {{"Path", "/a/three.mrz"}}});
  loop.drain();
  EXPECT_EQ(opened.back(), "/a/three.mrz");
}

TEST_F(SingleInstanceTest, LockIsFreeAgainOnceTheFirstEnds) {
  std::string lock = folder + "/MiroVale.lock";
  {
    SingleInstance first(firstCenter, true, lock);
    ASSERT_TRUE(first.claim());
  }
  SingleInstance next(laterCenter, true, lock);
  EXPECT_TRUE(next.claim());
}

TEST_F(SingleInstanceTest, WithoutABusNothingCanBeHandedOver) {
  std::string lock = folder + "/MiroVale.lock";
  SingleInstance first(firstCenter, false, lock);
  ASSERT_TRUE(first.claim());
  SingleInstance later(laterCenter, false, lock);
  ASSERT_FALSE(later.claim());
  EXPECT_FALSE(later.handOver({"/a/one.mrz"}));
  EXPECT_EQ(log.count('E', "without the session bus nothing can be handed to it"), 1);
}

TEST_F(SingleInstanceTest, UnusableLockFileLetsTheProgramRun) {
  // The lock's folder does not exist, yet claim still answers true, leaving a single warning.
  SingleInstance first(firstCenter, true, folder + "/missing/MiroVale.lock");
  EXPECT_TRUE(first.claim());
  EXPECT_EQ(log.count('W', "No lock file"), 1);
}

TEST(AbsolutePath, RelativeArgumentsAreTakenFromTheCurrentFolder) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(absolutePath("/a/b.mrz"), "/a/b.mrz");
  // The ".." cancels "lessons", so the relative path becomes the current folder plus "/b.mrz".
  EXPECT_EQ(absolutePath("lessons/../b.mrz"), std::string(cwd) + "/b.mrz");
}

}  // namespace
}  // namespace mirovale::test

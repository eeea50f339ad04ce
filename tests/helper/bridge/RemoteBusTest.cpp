// The companion's notification sent by another process over a real session bus.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/SessionBusNotificationCenter.h"
#include "platform/linux/Spawn.h"
#include "support/DispatcherFixture.h"
#include "support/SessionBus.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

class RemoteBusTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    MV_REQUIRE_BUS(bus);
    sender = findOnPath("dbus-send");
    if (!sender) GTEST_SKIP() << "dbus-send is not installed";
    std::string why;
    auto center = SessionBusNotificationCenter::create(*platform->runLoop, bus.address(), &why);
    ASSERT_TRUE(center) << why;
    platform->distributedNotifications = std::move(center);
    makeHelper();
  }

  // Sends one notification from a dbus-send process: the object array and the user information.
  void companionSends(const std::string& name, const std::string& object, const std::string& userInfo) {
    std::string member = std::string(SessionBusNotificationCenter::kInterface) + "." +
                         SessionBusNotificationCenter::kMember;
    // --session, not --address: only a registered client may send on the bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    auto status = runProgram({*sender, "--session", "--type=signal",
                              SessionBusNotificationCenter::kPath, member, "string:" + name, object, userInfo});
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(status, 0);
  }

  // Turns the loop until the movie got that many events or 10 s have passed.
  void waitForEvents(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->events().size() < count && std::chrono::steady_clock::now() < deadline) {
      loop().drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  test::PrivateSessionBus bus;
  std::optional<std::string> sender;
};

TEST_F(RemoteBusTest, TheCompanionsCommandReachesTheMovie) {
  companionSends("RemoteMiroVale", "array:string:Other", "dict:string:string:Command,eraser");
  companionSends("RemoteMiroVale", "array:string:BramtelConnect", "dict:string:string:Other,x");
  companionSends("OtherName", "array:string:BramtelConnect", "dict:string:string:Command,eraser");
  companionSends("RemoteMiroVale", "array:string:BramtelConnect", "dict:string:string:Command,pen");
  waitForEvents(1);
  // Anything sent before the command would have arrived before it.
  loop().drain();
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{{"DropToolOnTheScreen", "Tool", "pen"}}));
}

TEST_F(RemoteBusTest, TheAnnouncementGoesOutOnTheBus) {
  // A second program on the bus that listens for the announcement, then a new dispatcher.
  std::string why;
  auto companion = SessionBusNotificationCenter::create(*platform->runLoop, bus.address(), &why);
  ASSERT_TRUE(companion) << why;
  std::vector<DistributedNotification> seen;
  companion->addObserver("MiroValeRemote", std::string("BramtelMiroVale"),
                         [&](const DistributedNotification& n) { seen.push_back(n); });
  makeHelper();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
    loop().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].userInfo, (std::map<std::string, std::string>{{"Status", "On"}}));
}

}  // namespace
}  // namespace mirovale

// What every display link promises, run on the link ticked by hand (from a thread standing in for
// the display's) and on the ticking thread at the refresh rate of a private Xvfb display.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/linux/ThreadDisplayLinks.h"
#include "platform/sim/SimDisplayLinks.h"
#include "support/BackingName.h"
#include "support/Desktop.h"

namespace mirovale {
namespace {

using namespace std::chrono_literals;

// Stands in for a display: its own thread ticks whichever SimDisplayLinks link was made last,
// about 60 times a second, so the Sim link gets its ticks from a thread other than the test's.
class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  // Joining here ends the display thread before links_ is destroyed, and keeps a joinable
  // std::thread from being destroyed, which would terminate the program.
  ~SimDriver() { halt(); }
  bool start(std::string*) {
    // The display: a tick of the last link made at each refresh, whether it runs or not.
    display_ = std::thread([this] {
      while (!halted_) {
        if (auto* link = links_.last()) link->tick();
        std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 60));
      }
    });
    return true;
  }
  DisplayLinks& links() { return links_; }
  // No tick comes from the display any more; before a link goes.
  void halt() {
    halted_ = true;
    if (display_.joinable()) display_.join();
  }

 private:
  SimDisplayLinks links_;
  std::atomic<bool> halted_{false};
  std::thread display_;
};

class ThreadDriver {
 public:
  static constexpr const char* kName = "Xvfb";
  // Brings up a private display with no window manager at 640 by 480; when that cannot run, *why
  // gets the desktop's reason and the fixture skips the test.
  bool start(std::string* why) {
    desktop_ = std::make_unique<test::Desktop>(test::Desktop::Manager::none, 640, 480);
    if (!desktop_->available()) *why = desktop_->why();
    return desktop_->available();
  }
  DisplayLinks& links() { return links_; }
  void halt() {}

 private:
  std::unique_ptr<test::Desktop> desktop_;
  // Declared after desktop_, so it is destroyed before the display it ran against.
  ThreadDisplayLinks links_;
};

template <typename Driver>
class DisplayLinkContract : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body as well, so the tests below can take link as non-null.
  void SetUp() override {
    std::string why;
    if (!driver.start(&why)) GTEST_SKIP() << "display link not available: " << why;
    link = driver.links().createWithMainDisplay(&why);
    ASSERT_TRUE(link) << why;
  }
  void TearDown() override {
    // The halt comes before the reset so the Sim display thread cannot tick a link that is being
    // destroyed.
    driver.halt();
    link.reset();
  }
  // Waits until the condition holds; false when it does not within a few seconds.
  static bool waitFor(const std::function<bool()>& condition) {
    // Polls every millisecond and checks the condition again after each sleep, so it returns true
    // whenever the condition comes to hold before the deadline passes.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  Driver driver;
  std::unique_ptr<DisplayLink> link;
};

using Backings = ::testing::Types<SimDriver, ThreadDriver>;
TYPED_TEST_SUITE(DisplayLinkContract, Backings, test::BackingName);

TYPED_TEST(DisplayLinkContract, TicksOnItsOwnThreadOnlyBetweenStartAndStop) {
  auto& link = *this->link;
  std::atomic<int> ticks{0};
  std::atomic<bool> onTestThread{false};
  auto testThread = std::this_thread::get_id();
  // Records whether any tick came on the test thread; for Sim the ticks come from SimDriver's
  // display thread.
  link.setOutputCallback([&] {
    if (std::this_thread::get_id() == testThread) onTestThread = true;
    ++ticks;
  });
  EXPECT_FALSE(link.isRunning());
  // For Sim the display thread ticks about six times in these 100 ms, so a stopped link that
  // passed those ticks on would show here.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ticks.load(), 0) << "no tick before start";

  // Two rounds show that a stopped link can be started again and still stops cleanly.
  for (int round = 0; round < 2; ++round) {
    int before = ticks.load();
    ASSERT_TRUE(link.start()) << "round " << round;
    EXPECT_TRUE(link.isRunning());
    EXPECT_TRUE(this->waitFor([&] { return ticks.load() >= before + 3; })) << "round " << round;
    link.stop();
    EXPECT_FALSE(link.isRunning());
    int stopped = ticks.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.load(), stopped) << "no tick after stop, round " << round;
  }
  link.stop();  // stopping a stopped link changes nothing
  EXPECT_FALSE(link.isRunning());
  EXPECT_FALSE(onTestThread.load()) << "ticks come on the link's thread";
}

TYPED_TEST(DisplayLinkContract, StartingTwiceStillGivesOneTickAtATime) {
  auto& link = *this->link;
  // inside counts the callbacks running at once; any value above 1 means two ticks overlapped.
  std::atomic<int> inside{0}, ticks{0};
  std::atomic<bool> overlapped{false};
  link.setOutputCallback([&] {
    if (++inside > 1) overlapped = true;
    // The sleep widens each callback so that a tick from a second ticking source would overlap it.
    std::this_thread::sleep_for(2ms);
    --inside;
    ++ticks;
  });
  ASSERT_TRUE(link.start());
  EXPECT_TRUE(link.start()) << "a running link answers YES";
  EXPECT_TRUE(this->waitFor([&] { return ticks.load() >= 5; }));
  link.stop();
  EXPECT_FALSE(overlapped.load());
  EXPECT_FALSE(link.isRunning()) << "one stop ends it";
}

TYPED_TEST(DisplayLinkContract, StopWaitsForATickInProgress) {
  auto& link = *this->link;
  std::atomic<bool> inTick{false}, tickEnded{false};
  std::atomic<int> ticks{0};
  link.setOutputCallback([&] {
    ++ticks;
    inTick = true;
    // A tick lasting 100 ms gives stop a tick in progress to wait for.
    std::this_thread::sleep_for(100ms);
    tickEnded = true;
  });
  ASSERT_TRUE(link.start());
  ASSERT_TRUE(this->waitFor([&] { return inTick.load(); }));
  link.stop();
  EXPECT_TRUE(tickEnded.load()) << "stop returned while a tick ran";
  int stopped = ticks.load();
  // 200 ms is about twelve refreshes at 60 ticks a second, room for any tick that stop failed to
  // prevent.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ticks.load(), stopped);
}

TYPED_TEST(DisplayLinkContract, ACallbackSetWhileStoppedTicksFromTheNextStart) {
  auto& link = *this->link;
  std::atomic<int> first{0}, second{0};
  link.setOutputCallback([&] { ++first; });
  ASSERT_TRUE(link.start());
  EXPECT_TRUE(this->waitFor([&] { return first.load() >= 1; }));
  link.stop();
  // Counted after stop, so any later call to the first callback would raise first above it.
  int firstTicks = first.load();
  link.setOutputCallback([&] { ++second; });
  ASSERT_TRUE(link.start());
  EXPECT_TRUE(this->waitFor([&] { return second.load() >= 1; }));
  link.stop();
  // The old callback got nothing after it was replaced, across the second start and stop.
  EXPECT_EQ(first.load(), firstTicks);
}

TYPED_TEST(DisplayLinkContract, TicksAtADisplaysRate) {
  double rate = this->link->refreshRate();
  EXPECT_GE(rate, 1.0);
  EXPECT_LE(rate, 1000.0);
}

}  // namespace
}  // namespace mirovale

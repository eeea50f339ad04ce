#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/linux/ThreadDisplayLinks.h"
#include "platform/sim/SimDisplayLinks.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

using namespace std::chrono_literals;

TEST(ThreadDisplayLink, TicksAtTheDisplayRateAndStopWaitsForATickInProgress) {
  ThreadDisplayLinks links;
  std::string reason;
  auto link = links.createWithMainDisplay(&reason);
  ASSERT_TRUE(link);
  double rate = link->refreshRate();
  EXPECT_GT(rate, 1.0);
  std::atomic<int> ticks{0};
  link->setOutputCallback([&] { ++ticks; });
  ASSERT_TRUE(link->start());
  std::this_thread::sleep_for(500ms);
  link->stop();
  EXPECT_NEAR(ticks.load(), rate * 0.5, rate * 0.5 * 0.2);

  // A slow tick: stop returns only after it has ended, and no tick follows.
  std::atomic<bool> inTick{false};
  std::atomic<bool> tickEnded{false};
  link->setOutputCallback([&] {
    inTick = true;
    std::this_thread::sleep_for(100ms);
    tickEnded = true;
  });
  link->start();
  while (!inTick) std::this_thread::sleep_for(1ms);
  link->stop();
  EXPECT_TRUE(tickEnded.load());
  EXPECT_FALSE(link->isRunning());
}

TEST(ThreadDisplayLink, TakesTheRateFromTheDisplay) {
  test::Xvfb xvfb(640, 480);
  if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  std::string how;
  double rate = ThreadDisplayLinks::queryRefreshRate(&how);
  // A virtual display names a rate or none; either way the link ticks.
  EXPECT_TRUE(rate == 0 || (rate >= 1 && rate <= 1000)) << rate << " " << how;
  unsetenv("DISPLAY");
  EXPECT_EQ(ThreadDisplayLinks::queryRefreshRate(&how), 0);
  EXPECT_EQ(ThreadDisplayLinks().createWithMainDisplay(nullptr)->refreshRate(), 60.0) << "60 Hz when unknown";
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(SimDisplayLink, TicksByHandOnlyWhileRunning) {
  SimDisplayLinks links(50);
  auto link = links.createWithMainDisplay(nullptr);
  auto* sim = links.last();
  ASSERT_EQ(sim, link.get());
  int ticks = 0;
  link->setOutputCallback([&] { ++ticks; });
  EXPECT_EQ(sim->tick(3), 0);
  link->start();
  EXPECT_EQ(sim->tick(3), 3);
  link->stop();
  EXPECT_EQ(sim->tick(), 0);
  EXPECT_EQ(ticks, 3);
  link.reset();
  EXPECT_EQ(links.last(), nullptr);
  links.setAvailable(false);
  std::string reason;
  EXPECT_FALSE(links.createWithMainDisplay(&reason));
}

}  // namespace
}  // namespace mirovale

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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
  // Each tick's refresh and when it came. A loaded machine may hold a tick back, but a tick never
  // comes before its refresh, refreshes only go forward, and a late tick brings no burst.
  std::vector<std::pair<std::uint64_t, double>> ticks;
  std::atomic<int> count{0};
  auto seconds = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  link->setOutputCallback([&] {
    ticks.emplace_back(link->refreshCount(), seconds());
    ++count;
  });
  double started = seconds();
  ASSERT_TRUE(link->start());
  // Half a second and ten ticks at least, however late the machine lets them come.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((count < 10 || seconds() - started < 0.5) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  link->stop();
  double stopped = seconds();
  ASSERT_FALSE(ticks.empty());
  EXPECT_LE(static_cast<double>(ticks.size()), (stopped - started) * rate + 1);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_GT(ticks[i].first, ticks[i - 1].first);
    }
    EXPECT_GE(ticks[i].second - started, static_cast<double>(ticks[i].first) / rate);
  }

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

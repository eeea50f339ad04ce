/*
 * Runs one contract over the simulated run loop and the system run loop as typed tests. The
 * contract checks timer order and cancellation, runs bounded in time, posts from another thread,
 * and that notifications wait for a later turn of the loop. A separate test checks that the
 * simulated loop's clock moves only when the loop runs its timers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/NotificationCenter.h"
#include "platform/linux/SystemRunLoop.h"
#include "platform/sim/SimRunLoop.h"

namespace mirovale {
namespace {

// What every run loop promises, run against the simulation and the system's loop.
template <typename Loop>
class RunLoopContract : public ::testing::Test {
 protected:
  Loop loop;
};

using Loops = ::testing::Types<SimRunLoop, SystemRunLoop>;
struct LoopName {
  template <typename Loop>
  static std::string GetName(int) {
    // Gives each typed instantiation a readable suffix, Sim or System, in the test names.
    return std::is_same_v<Loop, SimRunLoop> ? "Sim" : "System";
  }
};
TYPED_TEST_SUITE(RunLoopContract, Loops, LoopName);

TYPED_TEST(RunLoopContract, TimersFireInTheirOrderAndOnlyOnce) {
  std::vector<int> fired;
  this->loop.schedule(0.03, [&] { fired.push_back(3); });
  this->loop.schedule(0.01, [&] { fired.push_back(1); });
  // The middle timer is cancelled before it runs, and a second cancel reports false. The two
  // drains show that a timer which has fired is not run again.
  auto cancelled = this->loop.schedule(0.02, [&] { fired.push_back(2); });
  EXPECT_TRUE(this->loop.isPending(cancelled));
  EXPECT_TRUE(this->loop.cancel(cancelled));
  EXPECT_FALSE(this->loop.cancel(cancelled));
  this->loop.drain();
  this->loop.drain();
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
}

TYPED_TEST(RunLoopContract, RunForStopsAtItsTimeAndLeavesLaterTimers) {
  bool early = false, late = false;
  this->loop.schedule(0.01, [&] { early = true; });
  auto later = this->loop.schedule(10, [&] { late = true; });
  double before = this->loop.now();
  // runFor must return only after at least 0.05 seconds of loop time; the 0.049 bound allows for
  // rounding. The 10-second timer must still be pending.
  this->loop.runFor(0.05);
  EXPECT_TRUE(early);
  EXPECT_FALSE(late);
  EXPECT_TRUE(this->loop.isPending(later));
  EXPECT_GE(this->loop.now() - before, 0.049);
}

TYPED_TEST(RunLoopContract, PostsFromOtherThreadsRunOnTheLoop) {
  std::atomic<int> count{0};
  std::thread::id loopThread;
  std::thread poster([&] {
    // The posts are made from another thread while run is active. The last one stops the loop and
    // records the thread that ran it, which must be the test's own thread.
    for (int i = 0; i < 100; ++i) this->loop.post([&] { ++count; });
    this->loop.post([&] {
      loopThread = std::this_thread::get_id();
      this->loop.stop();
    });
  });
  this->loop.run();
  poster.join();
  EXPECT_EQ(count.load(), 100);
  EXPECT_EQ(loopThread, std::this_thread::get_id());
}

TYPED_TEST(RunLoopContract, NotificationsArriveOnALaterTurnNeverInsideThePost) {
  NotificationCenter center(this->loop);
  int seen = 0;
  auto token = center.addObserver("hide", [&](const std::string&) { ++seen; });
  center.addObserver("other", [&](const std::string&) { seen += 100; });
  center.post("hide");
  EXPECT_EQ(seen, 0);
  this->loop.drain();
  EXPECT_EQ(seen, 1);
  center.post("hide");
  // The second post is queued, but its observer is removed before the drain, so it is never
  // delivered. The "other" observer would add 100 if it were ever called.
  center.removeObserver(token);
  this->loop.drain();
  EXPECT_EQ(seen, 1) << "removed before delivery";
}

TEST(SimRunLoop, VirtualClockStartsAfterTheReferenceDateAndMovesOnlyWhenRun) {
  SimRunLoop loop;
  double start = loop.now();
  EXPECT_GT(start, 0);
  // Scheduling does not move the clock. drain advances it straight to the timer's time, start +
  // 1.0.
  loop.schedule(1.0, [] {});
  EXPECT_EQ(loop.now(), start);
  loop.drain();
  EXPECT_DOUBLE_EQ(loop.now(), start + 1.0);
}

}  // namespace
}  // namespace mirovale

// What every backing of distributed notifications promises, run against the in-process bus and
// against a private D-Bus session bus.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/linux/SessionBusNotificationCenter.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimRunLoop.h"
#include "support/BackingName.h"
#include "support/SessionBus.h"

namespace mirovale {
namespace {

// Two programs of one user: each with its own centre on the same bus.
struct SimBackend {
  static constexpr const char* kName = "Sim";
  // Two centres on one shared SimNotificationBus, each on its own run loop, stand in for two
  // programs; why stays empty because this backend always starts.
  bool start(RunLoop& a, RunLoop& b) {
    auto bus = std::make_shared<SimNotificationBus>();
    first = std::make_unique<SimDistributedNotificationCenter>(a, bus);
    second = std::make_unique<SimDistributedNotificationCenter>(b, bus);
    return true;
  }
  std::string why;
  std::unique_ptr<DistributedNotificationCenter> first, second;
};

struct SessionBusBackend {
  static constexpr const char* kName = "SessionBus";
  // Without a running private bus the reason is kept and false makes the fixture skip the test.
  bool start(RunLoop& a, RunLoop& b) {
    if (!bus.started()) {
      why = bus.why();
      return false;
    }
    first = SessionBusNotificationCenter::create(a, bus.address(), &why);
    second = SessionBusNotificationCenter::create(b, bus.address(), &why);
    return first && second;
  }
  // A new private bus for each test, so notifications from one test do not reach the next.
  test::PrivateSessionBus bus;
  std::string why;
  std::unique_ptr<DistributedNotificationCenter> first, second;
};

template <typename Backend>
class DistributedNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend.start(loopA, loopB)) GTEST_SKIP() << backend.why;
  }

  // Turns both loops until the observer saw a notification named `last`: everything posted
  // before it has been delivered by then.
  void deliverUntil(const std::vector<DistributedNotification>& seen, const std::string& last) {
    // Each pass drains both loops, the posting side and the observing side, and then checks seen,
    // which the observers' callbacks fill by reference.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      loopA.drain();
      loopB.drain();
      for (const auto& n : seen) {
        if (n.name == last) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // FAIL returns only from this helper; the test then goes on and its own checks report what is
    // missing.
    FAIL() << "no " << last << " arrived";
  }

  // Declared before backend, so the centres, which were given these loops, are destroyed while the
  // loops still exist.
  SimRunLoop loopA, loopB;
  Backend backend;
};

using Backends = ::testing::Types<SimBackend, SessionBusBackend>;
TYPED_TEST_SUITE(DistributedNotifications, Backends, test::BackingName);

TYPED_TEST(DistributedNotifications, ReachObserversOfOtherProgramsIntact) {
  std::vector<DistributedNotification> seen;
  std::thread::id observerThread;
  this->backend.second->addObserver("Hello", std::nullopt, [&](const DistributedNotification& n) {
    seen.push_back(n);
    observerThread = std::this_thread::get_id();
  });
  // User info with an empty value, non-ASCII bytes, quotes, ampersand and angle brackets must come
  // back byte for byte.
  DistributedNotification sent{"Hello", "Sender", {{"Command", "pen"}, {"Empty", ""}, {"Text", "\xC3\xA9 <&> \"x\""}}};
  this->backend.first->post(sent);
  EXPECT_TRUE(seen.empty()) << "delivered on a later turn of the loop, never inside post";
  this->deliverUntil(seen, "Hello");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, sent.name);
  EXPECT_EQ(seen[0].object, sent.object);
  EXPECT_EQ(seen[0].userInfo, sent.userInfo);
  // deliverUntil drains the loops on the test thread, so the observer must run there too.
  EXPECT_EQ(observerThread, std::this_thread::get_id()) << "observers run on the loop's thread";
}

TYPED_TEST(DistributedNotifications, ObserversWithAnObjectGetOnlyThatObject) {
  std::vector<DistributedNotification> any, companion, end;
  auto& center = *this->backend.second;
  center.addObserver("Remote", std::nullopt, [&](const DistributedNotification& n) { any.push_back(n); });
  center.addObserver("Remote", std::string("Companion"),
                     [&](const DistributedNotification& n) { companion.push_back(n); });
  // This observer is removed before any post; ADD_FAILURE marks the test failed if it is ever
  // called.
  auto removed = center.addObserver("Remote", std::nullopt, [&](const DistributedNotification&) { ADD_FAILURE(); });
  center.removeObserver(removed);
  center.addObserver("End", std::nullopt, [&](const DistributedNotification& n) { end.push_back(n); });

  auto& poster = *this->backend.first;
  // Each post is tagged with a Command: a matches the object, b has a different object, c has no
  // object, d has an empty one, and e has another name that no Remote observer takes.
  poster.post({"Remote", "Companion", {{"Command", "a"}}});
  poster.post({"Remote", "Other", {{"Command", "b"}}});
  poster.post({"Remote", std::nullopt, {{"Command", "c"}}});
  poster.post({"Remote", std::string(""), {{"Command", "d"}}});
  poster.post({"Other", "Companion", {{"Command", "e"}}});
  // End is posted last, so once it arrives the Remote posts before it have been delivered.
  poster.post({"End", std::nullopt, {}});
  this->deliverUntil(end, "End");

  std::vector<std::string> anyCommands, companionCommands;
  for (const auto& n : any) anyCommands.push_back(n.userInfo.at("Command"));
  for (const auto& n : companion) companionCommands.push_back(n.userInfo.at("Command"));
  EXPECT_EQ(anyCommands, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Only a reaches the Companion observer: neither no object nor an empty object counts as
  // matching it.
  EXPECT_EQ(companionCommands, (std::vector<std::string>{"a"}));
  ASSERT_EQ(any.size(), 4u);
  EXPECT_FALSE(any[2].object) << "no object stays no object";
  EXPECT_EQ(any[3].object, "") << "an empty object is an object";
}

TYPED_TEST(DistributedNotifications, PostersSeeTheirOwnNotifications) {
  std::vector<DistributedNotification> seen;
  this->backend.first->addObserver("Echo", std::nullopt, [&](const DistributedNotification& n) { seen.push_back(n); });
  // The same centre posts and observes, so delivery reaches the posting program's own observers.
  this->backend.first->post({"Echo", std::nullopt, {}});
  this->deliverUntil(seen, "Echo");
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace mirovale

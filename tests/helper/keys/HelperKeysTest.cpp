#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "KeyboardStandIn.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimFrontApplication.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "support/DispatcherFixture.h"

namespace mirovale {
namespace {

constexpr pid_t kTarget = 4242;

class HelperKeys : public test::DispatcherTest {
 protected:
  SimKeyPoster& poster() { return platform->sim.keyPoster(); }
  SimFrontApplication& front() { return platform->sim.frontApplication(); }
  // Another application comes to the front: the injection target.
  void switchToTarget() {
    front().switchTo({std::string("org.example.writer"), kTarget});
    loop().drain();
  }
  std::vector<SimKeyPoster::Event> typed(std::uint16_t code) {
    return {SimKeyPoster::frontEvent(kTarget), SimKeyPoster::keyEvent(code, true),
            SimKeyPoster::keyEvent(code, false), SimKeyPoster::frontEvent(SimKeyPoster::selfPid())};
  }
};

TEST_F(HelperKeys, WhileThePanelIsActiveRequestsGoBackToTheMovieOnceEscaped) {
  makeHelper();
  poster().addProcess(kTarget);
  switchToTarget();
  EXPECT_TRUE(send("flashactive"));
  EXPECT_TRUE(helper->isActive());
  view->takeEvents();
  for (const char* request : {"{SPACE}", "<", "a&b", "RETURN"}) {
    EXPECT_TRUE(send("keypressed", request));
    EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{{"key", "Keyboard", request}})) << request;
  }
  EXPECT_TRUE(poster().keys().empty());
}

TEST_F(HelperKeys, InactiveRequestsAreDecodedAndTypedIntoTheTarget) {
  makeHelper();
  poster().addProcess(kTarget);
  switchToTarget();
  ASSERT_FALSE(helper->isActive());
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"<", 43}, {"&", 26}, {"{ENTER}", 36}, {"{BACKSPACE}", 51}, {"", 49}, {"Hello", 4}};
  for (auto [request, code] : cases) {
    poster().clear();
    EXPECT_TRUE(send("keypressed", request)) << request;
    EXPECT_EQ(poster().events(), typed(code)) << request;
  }
  EXPECT_TRUE(view->events().empty());
}

TEST_F(HelperKeys, TheInjectionTargetIsCheckedBeforeEachKey) {
  makeHelper();
  // No application has come to the front yet: process id 0.
  EXPECT_FALSE(send("keypressed", "a"));
  EXPECT_EQ(log.count('W', "Failed to get psn from pid"), 1);

  poster().addProcess(kTarget);
  switchToTarget();
  EXPECT_TRUE(send("keypressed", "a"));
  // The target quits and its id goes to another program, which never came to the front.
  poster().addProcess(kTarget);
  poster().clear();
  log.clear();
  EXPECT_FALSE(send("keypressed", "a"));
  EXPECT_TRUE(poster().events().empty());
  EXPECT_EQ(log.count('W', "is no longer the application that was in front"), 1);
  // Once that program comes to the front itself it is the target.
  switchToTarget();
  EXPECT_TRUE(send("keypressed", "a"));

  front().switchTo({std::string("org.example.negative"), -5});
  loop().drain();
  log.clear();
  EXPECT_FALSE(send("keypressed", "a"));
  EXPECT_EQ(log.count('W', "Failed to get psn from pid"), 1);
}

TEST_F(HelperKeys, ActivationAfterMinimizeIsIgnoredOnce) {
  makeHelper();
  auto& app = platform->sim.application();
  EXPECT_TRUE(send("minimize"));
  int activations = app.activations;
  EXPECT_TRUE(send("flashactive"));
  EXPECT_FALSE(helper->isActive());
  EXPECT_EQ(log.count('D', "Ignore activation"), 1);
  EXPECT_TRUE(send("flashactive"));
  EXPECT_TRUE(helper->isActive());
  EXPECT_GT(app.activations, activations);
  EXPECT_EQ(poster().frontPid(), SimKeyPoster::selfPid());

  poster().failPanelFront(true);
  EXPECT_TRUE(send("flashactive"));
  EXPECT_EQ(log.count('W', "Failed to set front process back to this"), 1);
}

TEST_F(HelperKeys, KeyboardProgramStartsOnceRestartsAfterItEndedAndFailsWithOneError) {
  test::KeyboardStandIn tree;
  platform->bundle = tree.bundle();
  platform->childProcesses = std::make_unique<SpawnChildProcessLauncher>();
  makeHelper();
  ASSERT_TRUE(send("keyboard"));
  auto started = tree.started();
  ASSERT_EQ(started.size(), 5u);
  EXPECT_EQ(started[0], tree.resources().string());
  EXPECT_EQ(started[1], "-settings");
  EXPECT_EQ(started[2], *xmlFolder());
  EXPECT_EQ(started[3], "-restart");
  EXPECT_EQ(started[4], tree.resources().string() + "/Restart");
  EXPECT_FALSE(send("keyboard"));

  tree.stop();
  bool again = false;
  for (int i = 0; i < 500 && !again; ++i) {
    again = send("keyboard");
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(again);
  tree.started();
  tree.stop();

  std::filesystem::remove(tree.executable());
  log.clear();
  bool refused = false;
  for (int i = 0; i < 500; ++i) {
    refused = !send("keyboard");
    if (log.count('E', "Cannot start the keyboard program") == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(log.count('E', "Cannot start the keyboard program"), 1);
}

}  // namespace
}  // namespace mirovale

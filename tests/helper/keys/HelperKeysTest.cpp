#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "KeyboardStandIn.h"
#include "platform/linux/Processes.h"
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
  for (int i = 0; i < 6000 && !again; ++i) {
    again = send("keyboard");
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(again);
  tree.started();
  tree.stop();

  std::filesystem::remove(tree.executable());
  log.clear();
  bool refused = false;
  for (int i = 0; i < 6000; ++i) {
    refused = !send("keyboard");
    if (log.count('E', "Cannot start the keyboard program") == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(log.count('E', "Cannot start the keyboard program"), 1);
}

// The keyboard program's end is collected as it comes, without a further event: the child is
// reaped, and the log says how it ended unless this program asked for the end or the keyboard
// restarted itself. The platform here has no display, which the start says once.
TEST_F(HelperKeys, TheKeyboardProgramsEndIsCollectedAndSaidAtOnce) {
  test::KeyboardStandIn tree;
  platform->bundle = tree.bundle();
  platform->childProcesses = std::make_unique<SpawnChildProcessLauncher>();
  makeHelper();
  // Turns the loop until the log holds the line; the end comes from the child's watch thread.
  auto turnUntil = [&](std::function<bool()> done) {
    for (int i = 0; i < 6000 && !done(); ++i) {
      loop().drain();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  auto reaped = [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; };

  const struct {
    const char* name;
    std::function<void(pid_t)> end;
    const char* line;  // W line, or nothing when the end was asked for
  } cases[] = {
      {"killed", [](pid_t pid) { kill(pid, SIGKILL); }, "The keyboard program ended on its own (ended by signal SIGKILL)"},
      {"closed", [&](pid_t) { tree.stop(); }, "The keyboard program ended on its own (exit status 0)"},
      {"quit", [&](pid_t) { keys().quitting(); }, nullptr},
  };
  for (const auto& c : cases) {
    log.clear();
    // The stand-in killed before runs on as a keyboard until its last `sleep`, which carries the
    // stand-in's lineage, has ended too.
    bool started = false;
    for (int i = 0; i < 6000 && !(started = send("keyboard")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(started) << c.name;
    EXPECT_EQ(log.count('W', "The keyboard program has no display to show on"), 1) << c.name;
    pid_t pid = tree.pid();
    tree.started();
    c.end(pid);
    if (c.line) {
      EXPECT_TRUE(turnUntil([&] { return log.count('W', c.line) == 1; })) << c.name;
    } else {
      EXPECT_TRUE(turnUntil([&] { return reaped(pid); })) << c.name;
      loop().drain();
      EXPECT_EQ(log.count('W', "ended on its own"), 0) << c.name;
    }
    EXPECT_TRUE(reaped(pid)) << c.name << ": no zombie stays";
    EXPECT_EQ(log.count('W', "ended on its own"), c.line ? 1 : 0) << c.name;
  }

  // A keyboard that restarts itself: what carries on in its place is no child, and is no end.
  {
    std::ofstream script(tree.executable());
    script << "#!/bin/sh\n"
              "echo $$ > pid.tmp\n"
              "mv pid.tmp pid\n"
              "setsid sh -c 'echo $$ > successor; exec sleep 300' </dev/null >/dev/null 2>&1 &\n"
              "while [ ! -s successor ]; do sleep 0.02; done\n"
              "exit 0\n";
  }
  log.clear();
  ASSERT_TRUE(send("keyboard"));
  pid_t pid = tree.pid();
  EXPECT_TRUE(turnUntil([&] { return log.count('I', "The keyboard program restarted itself") == 1; }));
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(log.count('W', "ended on its own"), 0);
  EXPECT_FALSE(send("keyboard")) << "the restarted keyboard runs";
  pid_t successor = 0;
  std::ifstream(tree.resources() / "successor") >> successor;
  auto started = processStartTime(successor);
  ASSERT_TRUE(started);
  keys().quitting();
  // Ended, though perhaps not reaped yet by whoever adopted it.
  EXPECT_TRUE(turnUntil([&] { return !processRuns(successor, *started); })) << "the restarted keyboard was ended";
  loop().drain();
  EXPECT_EQ(log.count('W', "ended on its own"), 0);
}

}  // namespace
}  // namespace mirovale

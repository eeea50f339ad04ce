#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "helper/keys/KeyboardStart.h"
#include "platform/MainBundle.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/sim/SimChildProcessLauncher.h"
#include "KeyboardStandIn.h"
#include "support/LogCapture.h"

namespace mirovale::keys {
namespace {

namespace fs = std::filesystem;
using test::KeyboardStandIn;

DataFolder folder(std::string path) {
  return [path] { return std::optional<std::string>(path); };
}

TEST(KeyboardStart, ArgumentsEndBeforeTheFirstValueMissing) {
  KeyboardStandIn tree;
  auto bundle = tree.bundle();
  std::string res = bundle.resourcePath();
  const struct {
    std::optional<std::string> dataFolder;
    bool restartThere;
    std::vector<std::string> arguments;
  } cases[] = {
      {"/data", true, {"-settings", "/data", "-restart", res + "/Restart"}},
      {"/data", false, {"-settings", "/data", "-restart"}},
      {std::nullopt, true, {"-settings"}},
  };
  for (const auto& c : cases) {
    if (!c.restartThere) fs::remove(tree.resources() / "Restart");
    SimChildProcessLauncher launcher;
    std::shared_ptr<ChildProcess> task;
    ASSERT_TRUE(startKeyboardProgram(launcher, bundle, [&] { return c.dataFolder; }, task));
    ASSERT_EQ(launcher.launches().size(), 1u);
    const auto& request = launcher.launches()[0].request;
    EXPECT_EQ(request.launchPath, res + "/MiroValeKeyboard.app/Contents/MacOS/MiroValeKeyboard");
    EXPECT_EQ(request.workingFolder, res);
    EXPECT_EQ(request.arguments, c.arguments);
  }
}

TEST(KeyboardStart, RefusedWhileRunningStartedAgainOnceEnded) {
  KeyboardStandIn tree;
  SimChildProcessLauncher launcher;
  std::shared_ptr<ChildProcess> task;
  ASSERT_TRUE(startKeyboardProgram(launcher, tree.bundle(), folder("/data"), task));
  EXPECT_FALSE(startKeyboardProgram(launcher, tree.bundle(), folder("/data"), task));
  EXPECT_EQ(launcher.launches().size(), 1u);
  launcher.end(task->processIdentifier());
  EXPECT_TRUE(startKeyboardProgram(launcher, tree.bundle(), folder("/data"), task));
  EXPECT_EQ(launcher.launches().size(), 2u);
  EXPECT_TRUE(task->isRunning());

  test::LogCapture log;
  launcher.end(task->processIdentifier());
  launcher.failNextLaunch("No such file or directory");
  EXPECT_FALSE(startKeyboardProgram(launcher, tree.bundle(), folder("/data"), task));
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(log.count('E', "Cannot start the keyboard program"), 1);
  EXPECT_TRUE(startKeyboardProgram(launcher, tree.bundle(), folder("/data"), task));
}

TEST(KeyboardStart, RealStandInProgramGetsItsOptionsAndIsReaped) {
  KeyboardStandIn tree;
  SpawnChildProcessLauncher launcher;
  std::shared_ptr<ChildProcess> task;
  ASSERT_TRUE(startKeyboardProgram(launcher, tree.bundle(), folder("/data folder"), task));
  EXPECT_EQ(tree.started(), (std::vector<std::string>{tree.resources().string(), "-settings", "/data folder",
                                                      "-restart", tree.resources().string() + "/Restart"}));
  EXPECT_FALSE(startKeyboardProgram(launcher, tree.bundle(), folder("/data folder"), task));
  pid_t first = task->processIdentifier();
  tree.stop();
  EXPECT_EQ(task->waitUntilExit(), 0);
  EXPECT_FALSE(task->isRunning());
  ASSERT_TRUE(startKeyboardProgram(launcher, tree.bundle(), folder("/data folder"), task));
  EXPECT_NE(task->processIdentifier(), first);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);  // the first one was reaped
  tree.started();
  task->terminate();
  EXPECT_EQ(task->waitUntilExit(), 128 + SIGTERM);
  // The stand-in runs on as a keyboard until its last `sleep`, which carries its lineage, has
  // ended too: a start before then finds it running.
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (task->isRunning() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(task->isRunning());

  test::LogCapture log;
  fs::remove(tree.executable());
  EXPECT_FALSE(startKeyboardProgram(launcher, tree.bundle(), folder("/data folder"), task));
  EXPECT_EQ(log.count('E', "Cannot start the keyboard program"), 1);
}

}  // namespace
}  // namespace mirovale::keys

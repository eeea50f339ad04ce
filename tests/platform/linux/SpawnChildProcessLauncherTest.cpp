// Child processes started with posix_spawn: children handed back while running are reaped later.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/linux/SpawnChildProcessLauncher.h"

namespace mirovale {
namespace {

namespace fs = std::filesystem;

TEST(ChildProcesses, ReleasedRunningChildrenAreReapedByTheLauncher) {
  SpawnChildProcessLauncher launcher;
  std::string error;
  auto child = launcher.launch({"/bin/sleep", {"30"}, std::nullopt}, &error);
  ASSERT_TRUE(child) << error;
  pid_t pid = child->processIdentifier();
  child.reset();  // still running: not stopped, handed to the launcher
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
  // A later launch reaps it once it has ended: its /proc entry goes (a zombie keeps one).
  std::string entry = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 400 && fs::exists(entry); ++i) {
    auto other = launcher.launch({"/bin/true", {}, std::nullopt}, &error);
    ASSERT_TRUE(other);
    other->waitUntilExit();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists(entry));

  EXPECT_FALSE(launcher.launch({"/bin/true", {}, std::string("/no/such/folder")}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(launcher.launch({"/no/such/program", {}, std::nullopt}, &error));
}

}  // namespace
}  // namespace mirovale

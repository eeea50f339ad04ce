// Child processes started with posix_spawn: children handed back while running are reaped later.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/Processes.h"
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

// A program that restarts itself is no child any more: the launcher still finds what carries on
// in its place (it inherits the child's lineage) and ends it.
TEST(ChildProcesses, WhatCarriesOnInTheChildsPlaceCountsAsItAndIsEnded) {
  SpawnChildProcessLauncher launcher;
  std::string error;
  std::string folder = "/tmp/mv-lineage-" + std::to_string(getpid());
  fs::create_directories(folder);
  // The child starts its successor in a session of its own and ends; the successor writes its
  // process id and waits.
  std::string script = "setsid sh -c 'echo $$ > " + folder + "/successor; exec sleep 300' </dev/null & exit 0";
  auto child = launcher.launch({"/bin/sh", {"-c", script}, std::nullopt}, &error);
  ASSERT_TRUE(child) << error;
  auto other = launcher.launch({"/bin/sleep", {"300"}, std::nullopt}, &error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(child->waitUntilExit(), 0);
  pid_t successor = 0;
  for (int i = 0; i < 6000 && successor == 0; ++i) {
    std::ifstream in(folder + "/successor");
    if (!(in >> successor)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(successor, 0);
  auto started = processStartTime(successor);
  ASSERT_TRUE(started);
  EXPECT_TRUE(child->isRunning()) << "its successor runs";

  child->terminate();
  // Ended, though perhaps not reaped yet by whoever adopted it.
  for (int i = 0; i < 6000 && processRuns(successor, *started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(processRuns(successor, *started)) << "the successor was ended";
  EXPECT_FALSE(child->isRunning());
  EXPECT_TRUE(other->isRunning()) << "another launch is another lineage";
  other->terminate();
  other->waitUntilExit();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace mirovale

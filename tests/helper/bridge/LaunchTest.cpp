// "launchapp" on the real workspace: programs are started with an argument vector, found by
// path, bundle, desktop entry or PATH, and never through a shell.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/SpawnWorkspace.h"
#include "support/DispatcherFixture.h"
#include "support/StandIn.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

class LaunchTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    standIn = std::make_unique<test::StandInBundle>(home);
    platform->workspace = std::make_unique<SpawnWorkspace>();
    makeHelper();
  }
  void TearDown() override {
    standIn.reset();
    DispatcherTest::TearDown();
  }
  std::unique_ptr<test::StandInBundle> standIn;
};

TEST_F(LaunchTest, ByPathBundleNameOnPathOrDesktopEntry) {
  std::string applications = home + "/data/applications";
  std::filesystem::create_directories(applications);
  // The entry quotes its program and an argument holding a space, and ends with %U; the expected
  // arguments below show the quotes removed and %U dropped.
  std::ofstream(applications + "/org.example.StandIn.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stand In\nName[fr]=Remplaçant\n"
      << "Exec=\"" << standIn->programPath() << "\" --from-desktop \"two words\" %U\n";
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  std::string path = getenv("PATH");
  setenv("PATH", (parentPath(standIn->programPath()) + ":" + path).c_str(), 1);

  // The first three launch with no arguments; "StandIn", "stand in" and the identifier all reach
  // the desktop entry, and "stand in" differs from its Name only in case.
  const char* values[] = {"program", "bundle", "Stand", "StandIn", "stand in", "org.example.StandIn"};
  std::vector<std::string> launched;
  for (const char* value : values) {
    std::string application = value == std::string("program")  ? standIn->programPath()
                              : value == std::string("bundle") ? standIn->bundlePath()
                                                                : value;
    EXPECT_TRUE(send("launchapp", application)) << value;
    // Each launch must add exactly one line before the next one starts, so every launch is counted
    // on its own.
    ASSERT_TRUE(standIn->waitForLines(launched.size() + 1)) << value;
    launched.push_back(standIn->lines().back());
  }
  // Both variables are restored so later tests look up programs as before.
  setenv("PATH", path.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  // Each line: the process id, then the arguments.
  auto arguments = [](const std::string& line) {
    size_t space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
  };
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(arguments(launched[i]), "") << values[i];
  for (size_t i = 3; i < launched.size(); ++i) EXPECT_EQ(arguments(launched[i]), "--from-desktop two words") << values[i];
}

TEST_F(LaunchTest, ValuesWithShellCharactersRunNothingElse) {
  std::string proof = home + "/proof";
  std::string program = standIn->programPath();
  // Each value wraps a command in shell syntax; as a whole, none of them names a program.
  const std::string values[] = {
      program + "; touch " + proof,
      program + " && touch " + proof,
      "$(touch " + proof + ")",
      "`touch " + proof + "`",
      "Stand | touch " + proof,
      "touch " + proof,
      program + "\ntouch " + proof,
  };
  for (const auto& value : values) {
    log.clear();
    // Each value is refused and logged once, as a name that cannot be launched.
    EXPECT_FALSE(send("launchapp", value)) << value;
    EXPECT_EQ(log.count('W', "Unable to launch application"), 1) << value;
  }
  // An XML-escaped value is decoded once, then taken as a name like any other.
  std::string event = "<bramtel><flashplayer><event name=\"launchapp\"><Value>" + program +
                      " &amp;&amp; touch " + proof + "</Value></event></flashplayer></bramtel>";
  // &amp;&amp; is decoded to && a single time, and the warning shows the decoded value.
  view->call("bramteldata", {event});
  EXPECT_EQ(log.count('W', "Unable to launch application " + program + " && touch"), 1);

  // The pause gives any process that had been started time to create the proof file or write a
  // line.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(pathExists(proof));
  EXPECT_TRUE(standIn->lines().empty());
}

TEST_F(LaunchTest, WhatIsNotAProgramIsRefusedWithAReason) {
  std::string notProgram = home + "/plain.txt";
  std::ofstream(notProgram) << "text";
  std::filesystem::create_directories(home + "/Broken.app/Contents");
  struct Case {
    std::string value;
    const char* reason;
  };
  // Each warning ends with the value, a colon and its own reason; Broken.app has a Contents folder
  // but no program.
  for (const Case& c : {Case{notProgram, "not a program"}, Case{home + "/missing", "no such file or folder"},
                        Case{home + "/Broken.app", "not an application bundle with a program"},
                        Case{"no-such-application-here", "no application of that name"}}) {
    log.clear();
    EXPECT_FALSE(send("launchapp", c.value)) << c.value;
    EXPECT_EQ(log.count('W', "Unable to launch application " + c.value + ": " + c.reason), 1) << c.value;
  }
}

}  // namespace
}  // namespace mirovale

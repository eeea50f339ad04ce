// The application commands on simulated services: what each asks of the platform.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimWorkspace.h"
#include "support/DispatcherFixture.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

// Short access to the simulated application, workspace and alerts. They hang off the fixture's
// platform rather than the helper, so tests that make several helpers reset their records by hand.
class CommandsTest : public DispatcherTest {
 protected:
  SimApplication& application() { return platform->sim.application(); }
  SimWorkspace& workspace() { return platform->sim.workspace(); }
  SimAlerts& alerts() { return platform->sim.alerts(); }
};

TEST_F(CommandsTest, QuitTerminatesTheApplication) {
  makeHelper();
  EXPECT_TRUE(helper->quit());
  // Quitting asks for termination once and launches nothing.
  EXPECT_EQ(application().terminateRequests, 1);
  EXPECT_TRUE(workspace().launches.empty());
}

TEST_F(CommandsTest, NoCallRunsOnceTheProgramEnds) {
  // The application stays up here, as a movie's calls may still arrive after its "quit".
  for (const char* end : {"quit", "exit", "restartmr"}) {
    // A fresh helper for each ending, since after any of them every call is refused.
    makeHelper();
    send(end);
    ASSERT_TRUE(helper->isTerminating()) << end;
    log.clear();
    // Both calls answer NO, each with one D line, hence the count of 2; the settings file is never
    // written.
    EXPECT_FALSE(send("settings", "<Settings/>")) << end;
    EXPECT_FALSE(send("settingslocation")) << end;
    EXPECT_FALSE(pathExists(preferences() + "/Bramtel/Bramtel/MiroVale/Settings.xml")) << end;
    EXPECT_EQ(log.count('D', "Program ending: call bramteldata not run"), 2) << end;
    EXPECT_EQ(log.count('W', ""), 0) << end;
  }
}

TEST_F(CommandsTest, RestartStartsTheToolWithTheBundlePathThenQuits) {
  // With a value and with none, the launch is the same: the bundle's Restart tool, with the bundle
  // path as its only argument.
  for (MovieValue value : {MovieValue("x"), MovieValue()}) {
    makeHelper();
    // The records outlive each helper, so they are cleared before each pass.
    workspace().launches.clear();
    application().terminateRequests = 0;
    EXPECT_TRUE(send("restartmr", value));
    ASSERT_EQ(workspace().launches.size(), 1u);
    EXPECT_EQ(workspace().launches[0],
              (SimWorkspace::Launch{std::string(MV_APP_DIR) + "/Contents/Resources/Restart", {MV_APP_DIR}}));
    EXPECT_EQ(application().terminateRequests, 1);
  }
}

TEST_F(CommandsTest, RestartWithoutAStartableToolDoesNotQuit) {
  // A bundle without the tool, then a tool that cannot be started.
  std::string bundle = home + "/Empty.app";
  // The bundle has a Resources folder but no Restart tool inside it.
  std::filesystem::create_directories(bundle + "/Contents/Resources");
  platform->bundle = MainBundle(bundle);
  makeHelper();
  EXPECT_FALSE(send("restartmr", "x"));
  EXPECT_EQ(log.count('W', "Unable to find the restart tool"), 1);

  // Back to the real bundle, where the tool is found, but the simulated workspace refuses to start
  // it.
  platform->bundle = MainBundle(MV_APP_DIR);
  workspace().fail = true;
  EXPECT_FALSE(send("restartmr", "x"));
  EXPECT_EQ(log.count('W', "Unable to start the restart tool"), 1);
  // Neither failure is followed by the quit that a YES would bring.
  EXPECT_EQ(application().terminateRequests, 0);
}

TEST_F(CommandsTest, LaunchAppHandsTheDecodedNameToTheWorkspace) {
  makeHelper();
  EXPECT_TRUE(send("launchapp", "TextEdit"));
  // The name goes through unchanged, spaces and & included.
  EXPECT_TRUE(send("launchapp", "/opt/A & B/run"));
  EXPECT_EQ(workspace().launches, (std::vector<SimWorkspace::Launch>{{"TextEdit", {}}, {"/opt/A & B/run", {}}}));

  // With no value the call is refused with a warning and nothing is launched, so the count stays
  // at 2.
  EXPECT_FALSE(send("launchapp"));
  EXPECT_EQ(log.countExact('W', "Application path is nil"), 1);
  EXPECT_EQ(workspace().launches.size(), 2u);

  workspace().fail = true;
  EXPECT_FALSE(send("launchapp", "Missing"));
  EXPECT_EQ(log.count('W', "Unable to launch application Missing"), 1);
}

TEST_F(CommandsTest, PopupShowsThePlainTextWithAnOkButton) {
  makeHelper();
  // Format specifiers and markup appear verbatim in the message, and a missing value gives an
  // empty message.
  for (MovieValue value : {MovieValue("Hello"), MovieValue("100% %s %@ <b>&"), MovieValue()}) {
    EXPECT_TRUE(send("popup", value));
  }
  ASSERT_EQ(alerts().shown.size(), 3u);
  EXPECT_EQ(alerts().shown[0], (Alert{"Hello", "", "OK", "", ""}));
  EXPECT_EQ(alerts().shown[1].messageText, "100% %s %@ <b>&");
  EXPECT_EQ(alerts().shown[2].messageText, "");
}

TEST_F(CommandsTest, RemoteCommandsReachTheMovieAsData) {
  makeHelper();
  auto& center = *platform->distributedNotifications;
  // Only the companion's object with a Command key reaches the movie. Another object, a null
  // object, a missing Command key or an empty userInfo are dropped. The last value travels as
  // data: the markup in it does not become extra elements.
  center.post({"RemoteMiroVale", "BramtelConnect", {{"Command", "pen"}}});
  center.post({"RemoteMiroVale", "Other", {{"Command", "eraser"}}});
  center.post({"RemoteMiroVale", std::nullopt, {{"Command", "eraser"}}});
  center.post({"RemoteMiroVale", "BramtelConnect", {{"Other", "x"}}});
  center.post({"RemoteMiroVale", "BramtelConnect", {}});
  center.post({"RemoteMiroVale", "BramtelConnect", {{"Command", "a</Tool><Tool>b & %s"}}});
  // Posted notifications are delivered only when the loop runs.
  loop().drain();
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{
                                    {"DropToolOnTheScreen", "Tool", "pen"},
                                    {"DropToolOnTheScreen", "Tool", "a</Tool><Tool>b & %s"},
                                }));
  EXPECT_EQ(log.count('D', "Sending remote command pen to MR"), 1);
}

}  // namespace
}  // namespace mirovale

/*
 * Tests of the dispatcher's link to the front application and of the window commands. A switch to
 * another program, once the loop is drained, makes that process the key injection target and turns
 * the helper inactive. A switch to this program's own bundle identifier is ignored. The front
 * handler is installed when the helper is made, a refused install is logged, and destroying the
 * helper removes the handler.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimApplication.h"
#include "platform/sim/SimFrontApplication.h"
#include "support/DispatcherFixture.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

TEST_F(DispatcherTest, AnotherFrontApplicationBecomesTheInjectionTarget) {
  Helper& h = makeHelper();
  platform->sim.frontApplication().switchTo({std::string("org.example.writer"), 4242});
  // The switch is delivered through the loop, so nothing changes until it is drained.
  loop().drain();
  EXPECT_EQ(keys().lastPid(), 4242);
  EXPECT_FALSE(h.isActive());
  EXPECT_EQ(log.count('D', "Setting active to NO"), 1);

  // This program coming to the front changes nothing; nor does a program without a bundle
  // identifier count as this program.
  platform->sim.frontApplication().switchTo({platform->bundle.identifier(), 1});
  loop().drain();
  EXPECT_EQ(keys().lastPid(), 4242);
  // A program with no identifier is not matched to this one, so pid 77 becomes the target.
  platform->sim.frontApplication().switchTo({std::nullopt, 77});
  loop().drain();
  EXPECT_EQ(keys().lastPid(), 77);
}

TEST_F(DispatcherTest, FrontHandlerThatCannotBeInstalledIsLogged) {
  platform->sim.frontApplication().refuseInstall = true;
  makeHelper();
  EXPECT_EQ(log.count('E', "Could not install event handler"), 1);
}

TEST_F(DispatcherTest, TearDownRemovesTheFrontHandler) {
  makeHelper();
  EXPECT_TRUE(platform->sim.frontApplication().hasHandler());
  // Destroying the helper is what removes the handler.
  helper.reset();
  EXPECT_FALSE(platform->sim.frontApplication().hasHandler());
}

TEST_F(DispatcherTest, VisibilityAndWindowLevelCommands) {
  makeHelper();
  // With no flash view set, each command still answers true.
  helper->setFlashView(nullptr);
  EXPECT_TRUE(send("lower"));
  EXPECT_EQ(platform->sim.application().windowLevel(), WindowLevel::Normal);
  EXPECT_TRUE(send("raise"));
  EXPECT_EQ(platform->sim.application().windowLevel(), WindowLevel::ScreenSaver);
  EXPECT_TRUE(send("hideflashbox"));
  EXPECT_TRUE(platform->sim.application().isHidden());
  EXPECT_TRUE(send("showflashbox"));
  EXPECT_FALSE(platform->sim.application().isHidden());
  // minimize hides the application the same way as hideflashbox, and asks for no screenshot.
  EXPECT_TRUE(send("minimize"));
  EXPECT_TRUE(platform->sim.application().isHidden());
  EXPECT_EQ(capture().screenshotRequest(), 0u);
}

}  // namespace
}  // namespace mirovale

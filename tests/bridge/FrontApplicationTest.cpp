/*
 * Tests how the dispatcher follows the front application, first on the simulated platform and then
 * through the X11 implementation against a real X server. A simulated switch takes effect when the
 * run loop is drained. The helper then takes the new front process as its target and marks itself
 * inactive. Visibility and window-level commands are checked through the simulated application.
 * The X11 test sets the root window's active-window property itself and waits on a system run loop
 * for the change callback, with a five-second bound.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include "platform/linux/SystemRunLoop.h"
#include "platform/linux/X11FrontApplication.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimFrontApplication.h"
#include "support/DispatcherFixture.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

TEST_F(DispatcherTest, AnotherFrontApplicationBecomesTheInjectionTarget) {
  Helper& h = makeHelper();
  platform->sim.frontApplication().switchTo({std::string("org.example.writer"), 4242});
  loop().drain();
  EXPECT_EQ(h.lastPid(), 4242);
  EXPECT_FALSE(h.isActive());
  EXPECT_EQ(log.count('D', "Setting active to NO"), 1);

  // This program coming to the front changes nothing; nor does a program without a bundle
  // identifier count as this program.
  platform->sim.frontApplication().switchTo({platform->bundle.identifier(), 1});
  loop().drain();
  EXPECT_EQ(h.lastPid(), 4242);
  // A front program with no bundle identifier still becomes the target, here pid 77.
  platform->sim.frontApplication().switchTo({std::nullopt, 77});
  loop().drain();
  EXPECT_EQ(h.lastPid(), 77);
}

TEST_F(DispatcherTest, FrontHandlerThatCannotBeInstalledIsLogged) {
  platform->sim.frontApplication().refuseInstall = true;
  makeHelper();
  EXPECT_EQ(log.count('E', "Could not install event handler"), 1);
}

TEST_F(DispatcherTest, TearDownRemovesTheFrontHandler) {
  makeHelper();
  EXPECT_TRUE(platform->sim.frontApplication().hasHandler());
  helper.reset();
  EXPECT_FALSE(platform->sim.frontApplication().hasHandler());
}

TEST_F(DispatcherTest, VisibilityAndWindowLevelCommands) {
  makeHelper();
  // With no flash view set, the commands still work; minimize hides the application and asks for
  // no screenshot.
  helper->setFlashView(nullptr);
  EXPECT_TRUE(send("lower"));
  EXPECT_EQ(platform->sim.application().windowLevel(), WindowLevel::Normal);
  EXPECT_TRUE(send("raise"));
  EXPECT_EQ(platform->sim.application().windowLevel(), WindowLevel::ScreenSaver);
  EXPECT_TRUE(send("hideflashbox"));
  EXPECT_TRUE(platform->sim.application().isHidden());
  EXPECT_TRUE(send("showflashbox"));
  EXPECT_FALSE(platform->sim.application().isHidden());
  EXPECT_TRUE(send("minimize"));
  EXPECT_TRUE(platform->sim.application().isHidden());
  EXPECT_EQ(helper->screenshotRequest(), 0u);
}

// Sets the root window's _NET_ACTIVE_WINDOW to a window that carries the given _NET_WM_PID, as a
// window manager does.
void activateWindowWithPid(Display* display, long pid) {
  Window root = DefaultRootWindow(display);
  // The window is never mapped; only its properties are read.
  Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
  Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  // With format 32, Xlib takes the data as an array of long, which is why the pid arrives as a
  // long.
  XChangeProperty(display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  long id = static_cast<long>(window);
  XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
  // XFlush sends the requests now, so the front application's own connection sees the change.
  XFlush(display);
}

TEST(X11FrontApplication, FollowsTheActiveWindowsProcess) {
  test::Xvfb server;
  // The test is skipped rather than failed when no Xvfb server can be started.
  if (!server.available()) GTEST_SKIP() << server.reason();
  test::DisplayEnvironment environment(server.display());
  SystemRunLoop loop;
  std::string reason;
  auto front = X11FrontApplication::create(loop, &reason);
  ASSERT_TRUE(front) << reason;
  int changes = 0;
  // The handler stops the loop on the first change, so run returns right after it; the 5-second
  // timer ends the wait when no change comes, leaving changes at 0.
  ASSERT_TRUE(front->installHandler([&] {
    ++changes;
    loop.stop();
  }));
  // This second connection plays the window manager, apart from the connection the front
  // application opened.
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(display);
  activateWindowWithPid(display, getpid());
  loop.schedule(5.0, [&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(changes, 1);
  auto active = front->activeApplication();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->processIdentifier, getpid());
  EXPECT_FALSE(active->bundleIdentifier) << "the test program lies outside any bundle";
  front->removeHandler();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace mirovale

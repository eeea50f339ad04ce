// The front application on the X display: the root window's _NET_ACTIVE_WINDOW and the window's
// _NET_WM_PID.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/SystemRunLoop.h"
#include "platform/linux/X11FrontApplication.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

// Sets the root window's _NET_ACTIVE_WINDOW to a window that carries the given _NET_WM_PID, as a
// window manager does.
void activateWindowWithPid(Display* display, long pid) {
  Window root = DefaultRootWindow(display);
  Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
  Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  XChangeProperty(display, window, wmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  long id = static_cast<long>(window);
  XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
  XFlush(display);
}

TEST(X11FrontApplication, FollowsTheActiveWindowsProcess) {
  test::Xvfb server;
  if (!server.available()) GTEST_SKIP() << server.reason();
  test::DisplayEnvironment environment(server.display());
  SystemRunLoop loop;
  std::string reason;
  auto front = X11FrontApplication::create(loop, &reason);
  ASSERT_TRUE(front) << reason;
  int changes = 0;
  ASSERT_TRUE(front->installHandler([&] {
    ++changes;
    loop.stop();
  }));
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

// The only editor closes and a new editor's window gets the same id: the root's property is
// rewritten with the value it had, and only the process behind it has changed. That is a switch
// of the front application; a rewrite naming the same window of the same process is not.
TEST(X11FrontApplication, FollowsANewProcessBehindAReusedWindowId) {
  test::Xvfb server;
  if (!server.available()) GTEST_SKIP() << server.reason();
  test::DisplayEnvironment environment(server.display());
  SystemRunLoop loop;
  std::string reason;
  auto front = X11FrontApplication::create(loop, &reason);
  ASSERT_TRUE(front) << reason;
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(display);
  Window root = DefaultRootWindow(display);
  Window editor = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
  Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  auto show = [&](long pid) {
    XChangeProperty(display, editor, wmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    long id = static_cast<long>(editor);
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
    XSync(display, False);
  };
  std::vector<int> seen;
  ASSERT_TRUE(front->installHandler([&] {
    auto application = front->activeApplication();
    seen.push_back(application ? application->processIdentifier : 0);
    loop.stop();
  }));
  auto waitForChange = [&] {
    auto timer = loop.schedule(3.0, [&] { loop.stop(); });
    loop.run();
    loop.cancel(timer);
  };
  show(getpid());
  waitForChange();
  show(getppid());  // the new editor: same window id, another process
  waitForChange();
  show(getppid());  // written again, nothing changed
  waitForChange();
  EXPECT_EQ(seen, (std::vector<int>{getpid(), getppid()}));
  front->removeHandler();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace mirovale

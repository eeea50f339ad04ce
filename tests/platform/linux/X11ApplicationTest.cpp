// The application's panel window on a private X display: hiding takes it off the screen before
// the hide notification arrives, and window levels order it among other windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/SystemRunLoop.h"
#include "platform/linux/X11Application.h"
#include "platform/linux/XTestKeyPoster.h"
#include "support/Desktop.h"
#include "support/Programs.h"
#include "support/TestWindow.h"
#include "support/Xvfb.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace mirovale {
namespace {

// Top-level windows of the display, bottom to top, that are on the screen.
std::vector<Window> shownWindows(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> shown;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      shown.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return shown;
}

TEST(X11Application, HideTakesThePanelOffTheScreenBeforeTheNotification) {
  test::Xvfb server(640, 480);
  if (!server.available()) GTEST_SKIP() << server.reason();
  test::DisplayEnvironment environment(server.display());
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(display);
  std::vector<std::uint8_t> grey(40 * 30 * 4, 128);
  auto other = test::TestWindow::show(server.display(), 0, 0, 40, 30, grey);
  ASSERT_TRUE(other);

  SystemRunLoop loop;
  NotificationCenter notifications(loop);
  std::string reason;
  auto application = X11Application::create(notifications, &reason);
  ASSERT_TRUE(application) << reason;
  auto shown = shownWindows(display);
  ASSERT_EQ(shown.size(), 2u);
  Window panel = shown.back();  // mapped last, above the other window
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, panel, &attributes));
  Rect frame = X11Application::panelFrame(640, 480);
  EXPECT_EQ(attributes.y, static_cast<int>(frame.y));
  EXPECT_EQ(attributes.width, 640);

  std::vector<std::string> heard;
  std::vector<size_t> shownWhenHeard;
  auto observe = [&](const std::string& name) {
    heard.push_back(name);
    shownWhenHeard.push_back(shownWindows(display).size());
  };
  notifications.addObserver("NSApplicationDidHideNotification", observe);
  notifications.addObserver("NSApplicationDidUnhideNotification", observe);

  application->hide();
  EXPECT_TRUE(heard.empty()) << "never inside the call";
  application->hide();  // already hidden: no second notification
  loop.drain();
  ASSERT_EQ(heard, std::vector<std::string>{"NSApplicationDidHideNotification"});
  EXPECT_EQ(shownWhenHeard[0], 1u);

  application->unhide();
  loop.drain();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(shownWhenHeard[1], 2u);
  EXPECT_EQ(shownWindows(display).back(), panel);

  // The normal level lets the other window above the panel; the screen-saver level puts it back on top.
  application->setWindowLevel(WindowLevel::Normal);
  EXPECT_EQ(shownWindows(display).front(), panel);
  application->setWindowLevel(WindowLevel::ScreenSaver);
  EXPECT_EQ(shownWindows(display).back(), panel);

  application.reset();
  EXPECT_EQ(shownWindows(display).size(), 1u);
  XCloseDisplay(display);
}

// Asks whether it may terminate with a set answer, and records what it is told.
struct RecordingDelegate : ApplicationDelegate {
  bool allow = false;
  std::vector<std::string>* events;
  explicit RecordingDelegate(std::vector<std::string>* e) : events(e) {}
  bool applicationShouldTerminate() override {
    events->push_back("should");
    return allow;
  }
  void applicationWillTerminate() override { events->push_back("will"); }
};

TEST(X11Application, TerminationAsksTheDelegateThenRunsTheHandler) {
  test::Xvfb server(640, 480);
  if (!server.available()) GTEST_SKIP() << server.reason();
  test::DisplayEnvironment environment(server.display());
  SystemRunLoop loop;
  NotificationCenter notifications(loop);
  std::string reason;
  auto application = X11Application::create(notifications, &reason);
  ASSERT_TRUE(application) << reason;

  std::vector<std::string> events;
  RecordingDelegate delegate(&events);
  application->setDelegate(&delegate);
  application->setTerminationHandler([&] { events.push_back("ended"); });
  application->terminate();
  EXPECT_EQ(events, (std::vector<std::string>{"should"})) << "a refusal cancels the request";
  delegate.allow = true;
  application->terminate();
  EXPECT_EQ(events, (std::vector<std::string>{"should", "should", "will", "ended"}));

  // Without a delegate it terminates at once.
  events.clear();
  application->setDelegate(nullptr);
  application->terminate();
  EXPECT_EQ(events, std::vector<std::string>{"ended"});
}

// Under a window manager the panel, a window the manager does not manage, comes back in front of
// the application that was typed into: raised above it and given the keyboard focus, whether
// key posting or the application brings it back.
TEST(X11Application, UnderAWindowManagerThePanelComesBackToTheFront) {
  test::Desktop desktop(test::Desktop::Manager::openbox, 640, 480);
  if (!desktop.available()) GTEST_SKIP() << desktop.why();
  SystemRunLoop loop;
  NotificationCenter notifications(loop);
  std::string reason;
  auto application = X11Application::create(notifications, &reason);
  ASSERT_TRUE(application) << reason;
  auto poster = XTestKeyPoster::create(&reason);
  ASSERT_TRUE(poster) << reason;
  auto& client = desktop.client();
  Display* display = client.display();
  Window panel = shownWindows(display).back();

  // An application the teacher works in: a process with a window of its own.
  pid_t target = test::startProgram({"sleep", "120"});
  ASSERT_GT(target, 0);
  auto window = client.showWindow(target);
  ASSERT_TRUE(client.waitUntilActive(window, 5));
  auto process = poster->processForPid(target);
  ASSERT_TRUE(process);

  const std::pair<const char*, std::function<bool()>> ways[] = {
      {"key posting", [&] { return poster->bringPanelToFront(); }},
      {"activation", [&] {
         application->activate(true);
         return true;
       }}};
  for (const auto& [name, bringBack] : ways) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(poster->bringToFront(*process));
    ASSERT_TRUE(client.waitUntilActive(window, 5));
    EXPECT_EQ(client.focusedPid(), target);

    EXPECT_TRUE(bringBack());
    // The manager has had its turn: a focus it took back would show by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XSync(display, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, panel);
    EXPECT_EQ(client.focusedPid(), getpid());
    EXPECT_EQ(shownWindows(display).back(), panel) << "the panel is above every other window";
  }
  kill(target, SIGKILL);
  waitpid(target, nullptr, 0);
}

}  // namespace
}  // namespace mirovale

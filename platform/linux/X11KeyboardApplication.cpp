#include "platform/linux/X11KeyboardApplication.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/Log.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11PanelWindow.h"

namespace mirovale {

namespace {

// A window's level from its property; 0 (the normal level) for a window without one.
long windowLevel(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long level = 0;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1) {
    level = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  return level;
}

void setLevelProperty(Display* d, Window w, long level) {
  XChangeProperty(d, w, XInternAtom(d, X11KeyboardApplication::kLevelProperty, False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&level), 1);
}

// Whether a shown window of a lower level lies above `ours`.
bool coveredByLowerLevel(Display* d, Window ours, long ourLevel) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) || !children) return false;
  Atom property = XInternAtom(d, X11KeyboardApplication::kLevelProperty, False);
  bool covered = false;
  bool above = false;  // children run from the bottom to the top
  for (unsigned int i = 0; i < count && !covered; ++i) {
    if (children[i] == ours) {
      above = true;
      continue;
    }
    if (!above) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    covered = windowLevel(d, children[i], property) < ourLevel;
  }
  XFree(children);
  return covered;
}

}  // namespace

Rect X11KeyboardApplication::panelFrame(int screenWidth, int screenHeight) {
  int width = std::max(1, screenWidth / 2);
  int height = std::max(1, screenHeight / 4);
  return {static_cast<double>((screenWidth - width) / 2), static_cast<double>(screenHeight - height),
          static_cast<double>(width), static_cast<double>(height)};
}

std::unique_ptr<X11KeyboardApplication> X11KeyboardApplication::create(NotificationCenter& notifications,
                                                                       std::string* reason) {
  auto connection = X11Connection::open(reason);
  if (!connection) return nullptr;
  Display* d = connection->display();
  int screen = DefaultScreen(d);
  Rect frame = panelFrame(DisplayWidth(d, screen), DisplayHeight(d, screen));
  // Never focused by a window manager: a click on it leaves the keyboard focus where it is.
  Window window = createPanelWindow(d, frame, kPanelColour, "MiroValeKeyboard", reason);
  if (!window) return nullptr;
  // Tells whoever brings the program to the front to raise the panel without focusing it.
  XWMHints wmHints{};
  wmHints.flags = InputHint;
  wmHints.input = False;
  XSetWMHints(d, window, &wmHints);
  setLevelProperty(d, window, static_cast<long>(WindowLevel::AboveScreenSaver));
  XMapRaised(d, window);
  XSync(d, False);
  std::unique_ptr<X11KeyboardApplication> application(
      new X11KeyboardApplication(notifications, std::move(connection), window));
  application->startWatching();
  return application;
}

X11KeyboardApplication::X11KeyboardApplication(NotificationCenter& notifications,
                                               std::unique_ptr<X11Connection> connection, unsigned long window)
    : BasicApplication(notifications),
      connection_(std::move(connection)),
      window_(window),
      level_(static_cast<int>(WindowLevel::AboveScreenSaver)) {
  BasicApplication::setWindowLevel(WindowLevel::AboveScreenSaver);
}

X11KeyboardApplication::~X11KeyboardApplication() {
  if (watcher_.joinable()) {
    std::uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) LOG_E("Unable to stop the panel's level watcher");
    watcher_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  XDestroyWindow(connection_->display(), window_);
  XSync(connection_->display(), False);
}

void X11KeyboardApplication::startWatching() {
  std::string reason;
  auto connection = X11Connection::open(&reason);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (!connection || stopFd_ < 0) {
    LOG_W("The keyboard panel cannot keep its level: %s", connection ? "no event descriptor" : reason.c_str());
    return;
  }
  // Selected before the thread starts, so no restack after the start is missed.
  Display* d = connection->display();
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  watcher_ = std::thread([this, c = std::move(connection)]() mutable { watch(std::move(c)); });
}

void X11KeyboardApplication::watch(std::unique_ptr<X11Connection> connection) {
  pthread_setname_np(pthread_self(), "kbd:level");
  Display* d = connection->display();
  using Clock = std::chrono::steady_clock;
  auto second = Clock::now();
  int raises = 0;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  bool warned = false;
  while (true) {
    bool restacked = false;
    while (XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == MapNotify || event.type == ConfigureNotify || event.type == CirculateNotify) restacked = true;
    }
    if (restacked) {
      bool covered;
      {
        // Windows of other programs may vanish while they are looked at.
        X11ErrorTrap trap(d);
        covered = coveredByLowerLevel(d, window_, level_.load());
        trap.finish();
      }
      auto now = Clock::now();
      if (now - second >= std::chrono::seconds(1)) {
        second = now;
        raises = 0;
      }
      if (covered && raises < kMaxRaisesPerSecond) {
        ++raises;
        XRaiseWindow(d, window_);
        XFlush(d);
      } else if (covered && !warned) {
        warned = true;
        LOG_W("Another window keeps itself above the keyboard panel");
      }
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
  }
}

void X11KeyboardApplication::raise() {
  Display* d = connection_->display();
  XRaiseWindow(d, window_);
  XSync(d, False);
}

void X11KeyboardApplication::hide() {
  if (isHidden()) return;
  XUnmapWindow(connection_->display(), window_);
  XSync(connection_->display(), False);
  BasicApplication::hide();
}

void X11KeyboardApplication::unhide() {
  if (!isHidden()) return;
  XMapRaised(connection_->display(), window_);
  XSync(connection_->display(), False);
  BasicApplication::unhide();
}

void X11KeyboardApplication::activate(bool ignoringOtherApps) {
  BasicApplication::activate(ignoringOtherApps);
  // Ordered front, never focused.
  if (!isHidden()) raise();
}

void X11KeyboardApplication::setWindowLevel(WindowLevel level) {
  BasicApplication::setWindowLevel(level);
  level_ = static_cast<int>(level);
  Display* d = connection_->display();
  setLevelProperty(d, window_, static_cast<long>(level));
  if (!isHidden()) raise();
  XSync(d, False);
}

}  // namespace mirovale

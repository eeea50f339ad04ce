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
#include <string_view>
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

bool hasDialogName(Display* d, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  bool dialog = hint.res_name && std::string_view(hint.res_name) == kDialogInstanceName;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return dialog;
}

// The top-level windows that hold one of the main program's dialogs (a window with the dialogs'
// WM_CLASS instance name): the dialog itself, or the frame a window manager put it in. The
// window manager's client list names the dialogs, each found in its frame by its parents; without
// a window manager the dialogs are top-level windows themselves.
std::vector<Window> dialogWindows(Display* d, const std::vector<Window>& topLevel) {
  std::vector<Window> found;
  for (Window w : topLevel) {
    if (hasDialogName(d, w)) found.push_back(w);
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window rootWindow = DefaultRootWindow(d);
  if (XGetWindowProperty(d, rootWindow, XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32) {
    auto* clients = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (!hasDialogName(d, clients[i])) continue;
      // Up to the window whose parent is the root: the frame.
      Window w = clients[i];
      for (int up = 0; up < 8; ++up) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        w = parent;
      }
      found.push_back(w);
    }
  }
  if (data) XFree(data);
  return found;
}

// Where the panel must go to lie above every shown window of a lower level, except that the main
// program's dialogs stay above it while they are shown: nowhere (it lies there), to the top, or
// directly below the lowest dialog.
struct Placement {
  enum class Move { none, toTop, belowDialog } move = Move::none;
  Window dialog = 0;
};

Placement placement(Display* d, Window ours, long ourLevel, Atom levelProperty) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) || !children) return {};
  // Bottom to top.
  std::vector<Window> shown;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // A hidden panel has no place to keep.
    if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
      shown.push_back(children[i]);
    }
  }
  XFree(children);
  auto at = std::find(shown.begin(), shown.end(), ours);
  if (at == shown.end()) return {};
  std::size_t position = static_cast<std::size_t>(at - shown.begin());
  std::vector<Window> dialogs = dialogWindows(d, shown);
  std::size_t dialog = shown.size();
  for (std::size_t i = 0; i < shown.size() && dialog == shown.size(); ++i) {
    if (i != position && std::find(dialogs.begin(), dialogs.end(), shown[i]) != dialogs.end()) dialog = i;
  }
  Placement answer;
  if (dialog < position) {
    answer = {Placement::Move::belowDialog, shown[dialog]};
  } else {
    // Above the panel and below the lowest dialog (or the top), only windows of its level or above.
    for (std::size_t i = position + 1; i < dialog && answer.move == Placement::Move::none; ++i) {
      if (windowLevel(d, shown[i], levelProperty) >= ourLevel) continue;
      answer = dialog < shown.size() ? Placement{Placement::Move::belowDialog, shown[dialog]}
                                     : Placement{Placement::Move::toTop, 0};
    }
  }
  return answer;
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
  // Never focused by a window manager: a click on it leaves the keyboard focus where it is.
  auto panel = X11PanelWindow::create("MiroValeKeyboard", kPanelColour, panelFrame, reason);
  if (!panel) return nullptr;
  Display* d = panel->display();
  // Tells whoever brings the program to the front to raise the panel without focusing it.
  XWMHints wmHints{};
  wmHints.flags = InputHint;
  wmHints.input = False;
  XSetWMHints(d, panel->window(), &wmHints);
  setLevelProperty(d, panel->window(), static_cast<long>(WindowLevel::AboveScreenSaver));
  panel->show(true);
  std::unique_ptr<X11KeyboardApplication> application(new X11KeyboardApplication(notifications, std::move(panel)));
  application->startWatching();
  return application;
}

X11KeyboardApplication::X11KeyboardApplication(NotificationCenter& notifications,
                                               std::unique_ptr<X11PanelWindow> panel)
    : BasicApplication(notifications),
      panel_(std::move(panel)),
      window_(panel_->window()),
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
  Atom levelProperty = XInternAtom(d, kLevelProperty, False);
  // A dialog may be shown already when the panel comes.
  bool restacked = true;
  while (true) {
    while (XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      // A dialog going away may leave a window of a lower level above the panel.
      if (event.type == MapNotify || event.type == UnmapNotify || event.type == DestroyNotify ||
          event.type == ConfigureNotify || event.type == CirculateNotify) {
        restacked = true;
      }
    }
    if (restacked) {
      Placement place;
      {
        // Windows of other programs may vanish while they are looked at.
        X11ErrorTrap trap(d);
        place = placement(d, window_, level_.load(), levelProperty);
        if (trap.finish() != 0) place = {};
      }
      auto now = Clock::now();
      if (now - second >= std::chrono::seconds(1)) {
        second = now;
        raises = 0;
      }
      bool move = place.move != Placement::Move::none;
      if (move && raises < kMaxRaisesPerSecond) {
        ++raises;
        if (place.move == Placement::Move::toTop) {
          XRaiseWindow(d, window_);
        } else {
          // The dialog may have gone in the meantime; the next event places the panel again.
          X11ErrorTrap trap(d);
          XWindowChanges changes{};
          changes.sibling = place.dialog;
          changes.stack_mode = Below;
          XConfigureWindow(d, window_, CWSibling | CWStackMode, &changes);
          trap.finish();
        }
        XFlush(d);
      } else if (move && !warned) {
        warned = true;
        LOG_W("Another window keeps itself above the keyboard panel");
      }
    }
    restacked = false;
    // The server has gone: its descriptor stays readable for good, and nothing more will come
    // (the loss was handed on by the display's handler).
    if (isConnectionLost(d)) break;
    // The look at the windows waited for replies, and Xlib queued the events that came with
    // them: those are no longer on the connection for poll to see.
    if (XQLength(d) > 0) continue;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      XPending(d);
      break;
    }
  }
}

void X11KeyboardApplication::hide() {
  if (isHidden() || panel_->lost()) return;
  panel_->hide();
  BasicApplication::hide();
}

void X11KeyboardApplication::unhide() {
  if (!isHidden() || panel_->lost()) return;
  panel_->show(true);
  BasicApplication::unhide();
}

void X11KeyboardApplication::activate(bool ignoringOtherApps) {
  BasicApplication::activate(ignoringOtherApps);
  // Ordered front, never focused.
  if (!isHidden()) panel_->raise(false);
}

void X11KeyboardApplication::setWindowLevel(WindowLevel level) {
  BasicApplication::setWindowLevel(level);
  level_ = static_cast<int>(level);
  if (panel_->lost()) return;
  setLevelProperty(panel_->display(), window_, static_cast<long>(level));
  if (!isHidden()) panel_->raise(false);
  XSync(panel_->display(), False);
}

}  // namespace mirovale

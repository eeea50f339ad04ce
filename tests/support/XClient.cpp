/*
 * Wraps one Xlib connection that plays applications and watches the display. Windows it creates
 * carry a process id in _NET_WM_PID, and that id is read back from any window to tell which
 * process has focus or received keys. Property reads go through cardinal. Waits on the connection
 * go through waitForEvent, which checks Xlib's queue before polling the socket. Lookups that touch
 * other clients' windows run inside an X11ErrorTrap, and a nonzero finish() turns their answer
 * into 0. keyEvents and selectionText read the same event queue: keyEvents discards every non-key
 * event it reads, while selectionText takes only the reply meant for its own window.
 */
#include "support/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "platform/linux/X11ErrorTrap.h"

namespace mirovale::test {

namespace {

// One 32-bit value of a property, or 0.
unsigned long cardinal(Display* display, Window window, const char* name, Atom type) {
  // With only_if_exists False the atom is created when missing, and the read below then finds no
  // property.
  Atom property = XInternAtom(display, name, False);
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  // Asks for one 32-bit unit; a property that is missing, empty, of another type or another format
  // leaves the value 0.
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count == 1) {
    // Xlib returns format-32 data as an array of long, so the value is read as unsigned long even
    // where long is 64 bits.
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// Waits until the connection has an event or `ms` pass; false on time-out.
bool waitForEvent(Display* display, int ms) {
  // Events Xlib has already read sit in its queue and do not make the socket readable, so the
  // queue is checked first.
  if (XPending(display)) return true;
  pollfd p{ConnectionNumber(display), POLLIN, 0};
  return poll(&p, 1, ms) > 0 && XPending(display);
}

bool hasClass(Display* display, Window window, const std::string& className) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  // Only the class part of WM_CLASS is compared; the instance name is ignored.
  bool match = hint.res_class && className == hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// Viewable windows of that class but `other` among the window and its descendants to `depth`
// levels (a window manager puts each client in a frame).
Window findClass(Display* display, Window window, const std::string& className, int depth, Window other) {
  XWindowAttributes attributes;
  // `other` is skipped itself, but its children are still searched.
  if (window != other && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      hasClass(display, window, className)) {
    return window;
  }
  // From the root, depth 2 reaches a top-level window and, when that is a frame, the client inside
  // it.
  if (depth == 0) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &n) && children) {
    // Stops at the first match; XQueryTree lists children from the bottom of the stacking order
    // up.
    for (unsigned int i = 0; i < n && !found; ++i) found = findClass(display, children[i], className, depth - 1, other);
    XFree(children);
  }
  return found;
}

}  // namespace

// display_ is null when the display cannot be opened; the other methods use it without checking,
// so callers check connected() first.
XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(display_);
}

XClient::WindowId XClient::showWindow(pid_t pid, const std::string& title) {
  Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
  // Held in a long because Xlib reads format-32 property data as longs.
  long value = pid;
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  XStoreName(display_, window, title.c_str());
  // The key masks let keyEvents see keys typed into this window; StructureNotifyMask brings the
  // MapNotify awaited below.
  XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display_, window);
  XEvent event;
  do {
    // When no event comes for 10 seconds, the wait ends and the window is returned anyway.
    if (!waitForEvent(display_, 10000)) break;
    XNextEvent(display_, &event);
  } while (event.type != MapNotify || event.xmap.window != window);
  return window;
}

void XClient::activate(WindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager or task bar
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the root with the substructure masks, as EWMH asks, so that the window manager
  // receives the request.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(display_);
}

XClient::WindowId XClient::activeWindow() {
  return cardinal(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

bool XClient::waitUntilActive(WindowId window, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Polls the root property every 10 ms until the deadline.
  while (activeWindow() != window) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

pid_t XClient::pidOf(WindowId window) {
  X11ErrorTrap trap(display_);
  auto pid = static_cast<pid_t>(cardinal(display_, window, "_NET_WM_PID", XA_CARDINAL));
  // Any error caught while reading makes the answer 0, the same as a window without the property.
  return trap.finish() == 0 ? pid : 0;
}

pid_t XClient::focusedPid() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // None and PointerRoot name no particular window, so they give 0.
  if (focus == None || focus == PointerRoot) return 0;
  return pidOf(focus);
}

std::vector<XClient::KeyEvent> XClient::keyEvents(std::size_t count, int quietMs) {
  std::vector<KeyEvent> events;
  // The quiet time restarts with each event, even a discarded one; non-key events do not count
  // toward `count`.
  while (events.size() < count && waitForEvent(display_, quietMs)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    events.push_back({pidOf(event.xkey.window), event.xkey.keycode, event.type == KeyPress, event.xkey.state});
  }
  return events;
}

XClient::WindowId XClient::waitForWindowOfClass(const std::string& className, double seconds, WindowId other) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    Window found = 0;
    {
      // Windows of other clients may vanish while they are looked at.
      X11ErrorTrap trap(display_);
      // Depth 2 finds clients directly on the root or inside one frame.
      found = findClass(display_, DefaultRootWindow(display_), className, 2, other);
      if (trap.finish() != 0) found = 0;
    }
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

std::optional<std::string> XClient::selectionText(const std::string& selection, double seconds) {
  Atom name = XInternAtom(display_, selection.c_str(), False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom property = XInternAtom(display_, "MIROVALE_TEST_SELECTION", False);
  // An unmapped 1×1 window; the owner writes the converted text into its property.
  Window requestor = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  std::optional<std::string> text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Asked again until an owner answers: a selection may be taken only after it is first asked.
  while (!text && std::chrono::steady_clock::now() < deadline) {
    // UTF8_STRING is asked for, so only owners that can convert to it answer with text.
    XConvertSelection(display_, name, utf8, property, requestor, CurrentTime);
    XFlush(display_);
    XEvent event;
    bool answered = false;
    // Each request waits at most 500 ms for its reply before it is sent again.
    auto askedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!answered && std::chrono::steady_clock::now() < askedUntil) {
      // Only this window's answer is taken: other events stay for keyEvents.
      answered = XCheckTypedWindowEvent(display_, requestor, SelectionNotify, &event);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A property of None means the owner refused the conversion or no owner exists.
    if (answered && event.xselection.property != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // Up to 1 << 20 32-bit units (4 MiB). Deleting the property on read means the next request
      // starts from an empty property.
      if (XGetWindowProperty(display_, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success &&
          data && format == 8) {
        text = std::string(reinterpret_cast<char*>(data), count);
      }
      if (data) XFree(data);
    }
    // Sleeps 50 ms before asking again when no text came.
    if (!answered || !text) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XDestroyWindow(display_, requestor);
  // The round trip makes the window's removal reach the server before returning.
  XSync(display_, False);
  return text;
}

void XClient::focus(WindowId window) {
  X11ErrorTrap trap(display_);
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  // The result is ignored, so a window that cannot be raised or focused leaves things as they
  // were.
  trap.finish();
}

}  // namespace mirovale::test

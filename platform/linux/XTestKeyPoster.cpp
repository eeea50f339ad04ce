#include "platform/linux/XTestKeyPoster.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <vector>

#include "platform/Log.h"
#include "platform/linux/Processes.h"
#include "platform/linux/VirtualKeyNames.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11PanelWindow.h"
#include "platform/linux/XkbKeymap.h"

namespace mirovale {

namespace {

// The keys held for each modifier flag, pressed in this order and released in reverse.
struct ModifierKey {
  std::uint64_t flag;
  const char* name;
};
constexpr ModifierKey kModifierKeys[] = {{kKeyModifierShift, "LFSH"},
                                         {kKeyModifierControl, "LCTL"},
                                         {kKeyModifierOption, "LALT"},
                                         {kKeyModifierCommand, "LWIN"}};

std::optional<unsigned long> cardinalProperty(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<unsigned long> value;
  if (data && type == XA_CARDINAL && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// Top-level windows, bottom to top: the window manager's client list, else the root's children.
std::vector<Window> topLevelWindows(Display* d) {
  Window root = DefaultRootWindow(d);
  std::vector<Window> windows;
  Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, root, clientList, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_WINDOW && format == 32) {
    auto list = reinterpret_cast<Window*>(data);
    windows.assign(list, list + count);
  }
  if (data) XFree(data);
  if (!windows.empty()) return windows;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &rootReturn, &parent, &children, &n) && children) {
    windows.assign(children, children + n);
    XFree(children);
  }
  return windows;
}

bool hasWindowManager(Display* d) {
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                  &after, &data) == Success &&
               data && count == 1;
  if (data) XFree(data);
  return found;
}

}  // namespace

std::unique_ptr<XTestKeyPoster> XTestKeyPoster::create(std::string* reason) {
  auto connection = X11Connection::open(reason);
  if (!connection) return nullptr;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &eventBase, &errorBase, &major, &minor)) {
    if (reason) *reason = "the X server has no XTEST extension";
    return nullptr;
  }
  if (!XkbKeymap::read(connection->display(), reason)) return nullptr;
  return std::unique_ptr<XTestKeyPoster>(new XTestKeyPoster(std::move(connection)));
}

XTestKeyPoster::XTestKeyPoster(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

XTestKeyPoster::~XTestKeyPoster() = default;

std::optional<ProcessIdentity> XTestKeyPoster::processForPid(pid_t pid) const {
  auto start = processStartTime(pid);
  if (!start) return std::nullopt;
  return ProcessIdentity{pid, *start};
}

bool XTestKeyPoster::bringToFront(const ProcessIdentity& process) {
  if (processForPid(process.pid) != process) return false;
  Display* d = connection_->display();
  Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
  Window target = 0;
  for (Window w : topLevelWindows(d)) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) continue;
    auto pid = cardinalProperty(d, w, wmPid);
    if (pid && static_cast<pid_t>(*pid) == process.pid) target = w;  // the topmost one wins
  }
  if (!target) return false;
  if (hasWindowManager(d)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a request on the user's behalf
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XRaiseWindow(d, target);
  XSetInputFocus(d, target, RevertToParent, CurrentTime);
  XSync(d, False);
  return true;
}

bool XTestKeyPoster::bringPanelToFront() {
  // The panel is a window no window manager lists: it is found among the root's children.
  if (auto panel = findPanelWindow(connection_->display(), getpid())) {
    raiseAndFocusPanel(connection_->display(), panel);
    return true;
  }
  // A program whose front window is an ordinary one: the window manager is asked, as for any.
  auto self = processForPid(getpid());
  return self && bringToFront(*self);
}

bool XTestKeyPoster::postKey(std::uint16_t keyCode, bool keyDown, std::uint64_t modifiers) {
  Display* d = connection_->display();
  const char* name = xkbKeyNameForVirtualKey(keyCode);
  std::string reason;
  auto keymap = XkbKeymap::read(d, &reason);
  if (!keymap) {
    LOG_W("Cannot read the X keymap: %s", reason.c_str());
    return false;
  }
  // The caller says, in its own words, that the key event could not be made.
  auto key = name ? keymap->keyCodeForName(name) : std::nullopt;
  if (!key) return false;
  std::vector<unsigned int> held;
  for (const auto& m : kModifierKeys) {
    if (!(modifiers & m.flag)) continue;
    if (auto modifierKey = keymap->keyCodeForName(m.name)) held.push_back(*modifierKey);
  }
  bool ok = true;
  if (keyDown) {
    for (unsigned int m : held) ok = XTestFakeKeyEvent(d, m, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(d, *key, True, CurrentTime) && ok;
  } else {
    ok = XTestFakeKeyEvent(d, *key, False, CurrentTime) && ok;
    for (auto it = held.rbegin(); it != held.rend(); ++it) ok = XTestFakeKeyEvent(d, *it, False, CurrentTime) && ok;
  }
  XSync(d, False);
  return ok;
}

}  // namespace mirovale

#include "platform/linux/X11FrontApplication.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Log.h"
#include "platform/MainBundle.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/Processes.h"

namespace mirovale {

namespace {

// One window or cardinal value of a property, or nothing.
std::optional<unsigned long> readCardinal(Display* display, Window window, const char* name, Atom type) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (data && count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}


// The process of the window with the keyboard focus: the focus window's own _NET_WM_PID, else
// that of the nearest window above it that has one.
std::optional<unsigned long> focusedProcess(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  Window root = DefaultRootWindow(display);
  // None and PointerRoot (1) name no window.
  for (Window w = focus; w != None && w != PointerRoot && w != root;) {
    if (auto pid = readCardinal(display, w, "_NET_WM_PID", XA_CARDINAL)) return pid;
    Window rootReturn = 0, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent;
  }
  return std::nullopt;
}

}  // namespace

// What is in front, told apart from a later window that gets the same id (a new editor after
// the only one closed) and from a later process that gets the same process id.
struct FrontIdentity {
  unsigned long window = 0;
  std::optional<unsigned long> pid;
  std::optional<std::uint64_t> startTime;
  bool operator==(const FrontIdentity&) const = default;
};

namespace {

FrontIdentity frontIdentity(Display* display) {
  // The active window may vanish while it is read.
  X11ErrorTrap trap(display);
  FrontIdentity identity;
  identity.window = readCardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0);
  identity.pid = identity.window ? readCardinal(display, identity.window, "_NET_WM_PID", XA_CARDINAL)
                                 : focusedProcess(display);
  if (identity.pid) identity.startTime = processStartTime(static_cast<pid_t>(*identity.pid));
  trap.finish();
  return identity;
}

}  // namespace

std::optional<std::string> bundleIdentifierOfProcess(int pid) {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return std::nullopt;
  auto macos = exe.parent_path();
  auto contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  auto values = readPropertyList((contents / "Info.plist").string());
  auto it = values.find("CFBundleIdentifier");
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::unique_ptr<X11FrontApplication> X11FrontApplication::create(RunLoop& loop, std::string* reason) {
  // The watch and each question use displays of their own; this one only shows it can be reached.
  if (!X11Connection::open(reason)) return nullptr;
  return std::unique_ptr<X11FrontApplication>(new X11FrontApplication(loop, std::getenv("DISPLAY")));
}

X11FrontApplication::X11FrontApplication(RunLoop& loop, std::string displayName)
    : loop_(loop), displayName_(std::move(displayName)) {}

X11FrontApplication::~X11FrontApplication() { removeHandler(); }

bool X11FrontApplication::installHandler(std::function<void()> handler) {
  removeHandler();
  // The watch is set up before answering, so no change after the install is missed.
  Display* display = openDisplay(displayName_.c_str());
  if (!display) return false;
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    closeDisplay(display);
    return false;
  }
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSync(display, False);
  FrontIdentity current = frontIdentity(display);
  handler_ = std::make_shared<std::function<void()>>(std::move(handler));
  watcher_ = std::thread([this, display, current] { watch(display, current); });
  return true;
}

void X11FrontApplication::removeHandler() {
  if (watcher_.joinable()) {
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) LOG_E("Unable to stop the front-application watcher");
    watcher_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  stopFd_ = -1;
  // Changes already posted find no handler any more.
  if (handler_) *handler_ = nullptr;
  handler_.reset();
}

void X11FrontApplication::watch(Display* display, const FrontIdentity& first) {
  pthread_setname_np(pthread_self(), "front:watch");
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  std::weak_ptr<std::function<void()>> handler = handler_;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  FrontIdentity last = first;
  while (true) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != PropertyNotify || event.xproperty.atom != active) continue;
      // The value is read when the event is handled, which may be after a later change: a close
      // and a new window with the same id read as one value. The process behind it tells them
      // apart.
      FrontIdentity now = frontIdentity(display);
      if (now == last) continue;
      last = now;
      loop_.post([handler] {
        if (auto h = handler.lock(); h && *h) (*h)();
      });
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
    // The server has gone: nothing more will come (the loss was handed on by the display's
    // handler).
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      XPending(display);
      break;
    }
  }
  closeDisplay(display);
}

std::optional<ActiveApplication> X11FrontApplication::activeApplication() const {
  Display* display = openDisplay(displayName_.c_str());
  if (!display) return std::nullopt;
  std::optional<ActiveApplication> application;
  {
    // The active window may vanish while it is read.
    X11ErrorTrap trap(display);
    auto window = readCardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    std::optional<unsigned long> pid;
    if (window && *window) {
      pid = readCardinal(display, *window, "_NET_WM_PID", XA_CARDINAL);
    } else {
      // The window manager names no active window while a window it does not manage has the
      // focus, as a program's panel does: that panel's program is in front.
      pid = focusedProcess(display);
    }
    if (pid) application = ActiveApplication{bundleIdentifierOfProcess(static_cast<int>(*pid)), static_cast<int>(*pid)};
    if (trap.finish() != 0) application.reset();
  }
  closeDisplay(display);
  return application;
}

}  // namespace mirovale

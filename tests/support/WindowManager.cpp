#include "support/WindowManager.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/linux/Spawn.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

// Last: Xlib's macros (None) would clash with names in the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace mirovale::test {

namespace {

// A window manager that has not announced itself by then is taken as unable to start.
constexpr auto kStartTimeout = std::chrono::seconds(20);

// Whether a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool announced(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
               data && count == 1;
  if (data) XFree(data);
  return found;
}

// Whether the manager takes a new window into a frame of its own within the time. It announces
// itself before it handles windows, and a window mapped in between is never managed.
bool managesWindows(Display* display, int ms) {
  Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(display, probe, StructureNotifyMask);
  XMapWindow(display, probe);
  XFlush(display);
  bool reparented = false;
  pollfd p{ConnectionNumber(display), POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!reparented && std::chrono::steady_clock::now() < deadline) {
    if (!XPending(display) && poll(&p, 1, 20) <= 0) continue;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      reparented |= event.type == ReparentNotify && event.xreparent.window == probe;
    }
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  return reparented;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
  auto program = findOnPath("openbox");
  if (!program) {
    reason_ = "openbox is not installed";
    return;
  }
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) {
    reason_ = "cannot open display " + display;
    return;
  }
  folder_ = makeTempFolder();
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    for (const char* replaced : {"DISPLAY=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                 "XDG_STATE_HOME=", "SESSION_MANAGER="}) {
      if (entry.rfind(replaced, 0) == 0) entry.clear();
    }
    if (!entry.empty()) environment.push_back(entry);
  }
  environment.push_back("DISPLAY=" + display);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    environment.push_back(std::string(name) + "=" + folder_);
  }
  ProgramOptions options;
  options.environment = environment;
  options.standardErrorFile = folder_ + "/openbox.log";
  // Without key or mouse bindings, every key reaches the window in front as it would on a desktop
  // whose manager binds none of the keys a test types.
  std::string config = folder_ + "/rc.xml";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                        << "<focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>"
                        << "<keyboard></keyboard><mouse></mouse></openbox_config>\n";
  pid_t pid = startProgram({*program, "--sm-disable", "--config-file", config}, options);
  if (pid < 0) {
    XCloseDisplay(connection);
    reason_ = "openbox cannot be started";
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!announced(connection) || !managesWindows(connection, 500)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline) {
      if (kill(pid, SIGTERM) == 0) waitpid(pid, nullptr, 0);
      XCloseDisplay(connection);
      auto log = readFile(folder_ + "/openbox.log").value_or("");
      reason_ = "openbox did not start" + (log.empty() ? std::string() : ": " + log.substr(0, 300));
      removeTree(folder_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(connection);
  pid_ = pid;
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (!folder_.empty()) removeTree(folder_);
}

}  // namespace mirovale::test

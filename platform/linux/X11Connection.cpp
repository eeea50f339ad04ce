#include "platform/linux/X11Connection.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/Ending.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

int logXError(Display* display, XErrorEvent* event) {
  char text[256] = {0};
  XGetErrorText(display, event->error_code, text, sizeof text);
  LOG_W("X error: %s (request %d.%d, resource 0x%lx)", text, event->request_code, event->minor_code,
        event->resourceid);
  return 0;
}

int logLostConnection(Display* display) {
  LOG_W("Lost the connection to the X server %s", DisplayString(display));
  return 0;
}

std::mutex& lostMutex() {
  static std::mutex mutex;
  return mutex;
}

// Displays whose server has gone, under lostMutex(). They are never closed, so an address here
// is never reused by another display. The set is never destroyed: it holds the lost displays for
// as long as the process lives.
std::set<Display*>& lostDisplays() {
  static auto* displays = new std::set<Display*>;
  return *displays;
}

// Called by Xlib in place of exit() once the server is gone; returning leaves the connection
// marked as failed.
void endOnLostConnection(Display* display, void*) {
  {
    std::lock_guard<std::mutex> lock(lostMutex());
    lostDisplays().insert(display);
  }
  ending::request("the X server went away");
}

}  // namespace

bool isConnectionLost(_XDisplay* display) {
  std::lock_guard<std::mutex> lock(lostMutex());
  return lostDisplays().count(display) != 0;
}

void closeDisplay(_XDisplay* display) {
  if (display && !isConnectionLost(display)) XCloseDisplay(display);
}

_XDisplay* openDisplay(const char* name) {
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  // Xlib's error handlers are process-wide; the default ones would end the program.
  XSetErrorHandler(logXError);
  XSetIOErrorHandler(logLostConnection);
  XSetIOErrorExitHandler(display, endOnLostConnection, nullptr);
  return display;
}

std::unique_ptr<X11Connection> X11Connection::open(std::string* reason) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (reason) *reason = "DISPLAY is not set";
    return nullptr;
  }
  Display* display = openDisplay(name);
  if (!display) {
    if (reason) *reason = std::string("cannot open display ") + name;
    return nullptr;
  }
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::~X11Connection() { closeDisplay(display_); }

}  // namespace mirovale

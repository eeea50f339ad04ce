#include "platform/linux/X11Connection.h"

#include <X11/Xlib.h>

#include <cstdlib>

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

// Called by Xlib in place of exit() once the server is gone; returning leaves the connection
// marked as failed.
void endOnLostConnection(Display*, void*) { ending::request("the X server went away"); }

}  // namespace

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

X11Connection::~X11Connection() { XCloseDisplay(display_); }

}  // namespace mirovale

#include "platform/linux/X11Connection.h"

#include <X11/Xlib.h>

#include <cstdlib>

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

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(std::string* reason) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (reason) *reason = "DISPLAY is not set";
    return nullptr;
  }
  Display* display = XOpenDisplay(name);
  if (!display) {
    if (reason) *reason = std::string("cannot open display ") + name;
    return nullptr;
  }
  // Xlib's handler is process-wide; the default one would end the program on any error.
  XSetErrorHandler(logXError);
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::~X11Connection() { XCloseDisplay(display_); }

}  // namespace mirovale

/*
 * While a trap lives, its lock holds gTrapMutex and trapHandler replaces the process-wide Xlib
 * error handler. The handler keeps the first error code of the trapped display and passes every
 * other display's errors to the handler it replaced.
 */
#include "platform/linux/X11ErrorTrap.h"

#include "platform/linux/X11Connection.h"

namespace mirovale {

namespace {

std::mutex gTrapMutex;
Display* gTrapDisplay = nullptr;
int gTrapError = 0;
XErrorHandler gPreviousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event) {
  if (display == gTrapDisplay) {
    // Only the first error is kept; later ones are dropped.
    if (!gTrapError) gTrapError = event->error_code;
    return 0;
  }
  return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : lock_(gTrapMutex), display_(display) {
  // Syncs before installing, so errors of requests sent earlier reach the previous handler.
  XSync(display_, False);
  gTrapDisplay = display_;
  gTrapError = 0;
  gPreviousHandler = XSetErrorHandler(trapHandler);
}

int X11ErrorTrap::finish() {
  XSync(display_, False);
  return gTrapError;
}

X11ErrorTrap::~X11ErrorTrap() {
  if (!isConnectionLost(display_)) XSync(display_, False);
  XSetErrorHandler(gPreviousHandler);
  gTrapDisplay = nullptr;
}

}  // namespace mirovale

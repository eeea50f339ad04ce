#include "platform/linux/X11Screens.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace mirovale {

std::unique_ptr<X11Screens> X11Screens::create(std::string* reason) {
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
  XCloseDisplay(display);
  return std::unique_ptr<X11Screens>(new X11Screens(name));
}

std::vector<Rect> X11Screens::screenFrames() const {
  // The display is opened for each question: screens are asked for once at set-up.
  Display* display = XOpenDisplay(displayName_.c_str());
  if (!display) return {};
  int screen = DefaultScreen(display);
  Rect frame{0, 0, static_cast<double>(DisplayWidth(display, screen)),
             static_cast<double>(DisplayHeight(display, screen))};
  XCloseDisplay(display);
  return {frame};
}

}  // namespace mirovale

/*
 * Reports the one screen of the display opened by create: a rectangle at the origin the size of
 * the default screen, for example 0, 0, 1920, 1080, read from the kept connection on each call.
 */
#include "platform/linux/X11Screens.h"

#include <X11/Xlib.h>

namespace mirovale {

std::unique_ptr<X11Screens> X11Screens::create(std::string* reason) {
  auto connection = X11Connection::open(reason);
  if (!connection) return nullptr;
  return std::unique_ptr<X11Screens>(new X11Screens(std::move(connection)));
}

std::vector<Rect> X11Screens::screenFrames() const {
  Display* display = connection_->display();
  int screen = DefaultScreen(display);
  return {Rect{0, 0, static_cast<double>(DisplayWidth(display, screen)),
               static_cast<double>(DisplayHeight(display, screen))}};
}

}  // namespace mirovale

#include "platform/linux/X11PanelWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "platform/linux/X11Colour.h"

namespace mirovale {

Window createPanelWindow(Display* d, const Rect& frame, const std::uint8_t colour[3], const char* name,
                         std::string* reason) {
  int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  if (visual->c_class != TrueColor) {
    if (reason) *reason = "the display's default visual is not true colour";
    return 0;
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = pixelValue(visual, colour[0], colour[1], colour[2]);
  Window window = XCreateWindow(d, RootWindow(d, screen), static_cast<int>(frame.x), static_cast<int>(frame.y),
                                static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 0,
                                DefaultDepth(d, screen), InputOutput, visual, CWOverrideRedirect | CWBackPixel,
                                &attributes);
  XStoreName(d, window, name);
  XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
  XSetClassHint(d, window, &hint);
  long pid = static_cast<long>(getpid());
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  return window;
}

}  // namespace mirovale

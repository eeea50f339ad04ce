#include "platform/linux/X11PanelFocus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/X11ErrorTrap.h"

namespace mirovale {

namespace {

bool isPanelOf(Display* d, Window w, Atom wmPid, pid_t pid) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes) || !attributes.override_redirect ||
      attributes.map_state != IsViewable) {
    return false;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool match = XGetWindowProperty(d, w, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                   Success &&
               data && type == XA_CARDINAL && format == 32 && count == 1 &&
               static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data) XFree(data);
  return match;
}

}  // namespace

unsigned long findPanelWindow(Display* d, pid_t pid) {
  // Other programs' windows may vanish while they are looked at.
  X11ErrorTrap trap(d);
  Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window panel = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
    // Bottom to top: the last match is the topmost.
    for (unsigned int i = 0; i < count; ++i) {
      if (isPanelOf(d, children[i], wmPid, pid)) panel = children[i];
    }
    XFree(children);
  }
  return trap.finish() == 0 ? panel : 0;
}

void raiseAndFocusPanel(Display* d, unsigned long window) {
  XRaiseWindow(d, window);
  // The focus goes back to the root when the panel is taken off the screen; a window manager
  // then gives it to one of its windows.
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

}  // namespace mirovale

/*
 * Creates and drives an override-redirect panel window on an X connection of its own. create opens
 * the connection, asks the caller's frame function for a rectangle from the default screen's size,
 * and builds an unmapped window through createPanelWindow, which also names it and stamps it with
 * this process's _NET_WM_PID. findPanelWindow later finds such a window for a given process by
 * walking the root's children with isPanelOf. The destructor and the show, hide, raise and lower
 * methods check lost() first and end with an XSync, so the server has acted before they return.
 */
#include "platform/linux/X11PanelWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "platform/linux/X11Colour.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"

namespace mirovale {

Window createPanelWindow(Display* d, const Rect& frame, const std::uint8_t colour[3], const char* name,
                         std::string* reason) {
  int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  // Any other visual class fails here with 0 and the reason set, before any window is made.
  if (visual->c_class != TrueColor) {
    if (reason) *reason = "the display's default visual is not true colour";
    return 0;
  }
  XSetWindowAttributes attributes{};
  // Override-redirect keeps window managers from placing, decorating or reparenting it, so it
  // stays a direct child of the root, which is the level findPanelWindow walks.
  attributes.override_redirect = True;
  attributes.background_pixel = pixelValue(visual, colour[0], colour[1], colour[2]);
  // The window is not mapped here; it stays off the screen until show. The casts truncate the
  // frame's doubles toward zero, so x 10.7 becomes 10.
  Window window = XCreateWindow(d, RootWindow(d, screen), static_cast<int>(frame.x), static_cast<int>(frame.y),
                                static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 0,
                                DefaultDepth(d, screen), InputOutput, visual, CWOverrideRedirect | CWBackPixel,
                                &attributes);
  XStoreName(d, window, name);
  // Both the instance and the class of WM_CLASS take the name; the const_cast is needed only
  // because XClassHint holds char pointers.
  XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
  XSetClassHint(d, window, &hint);
  // Xlib takes format-32 property data as an array of long, hence a long rather than a pid_t;
  // isPanelOf reads it back as one 32-bit CARDINAL and compares it with the pid.
  long pid = static_cast<long>(getpid());
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  return window;
}

namespace {

// True only for a window that is override-redirect, viewable and whose _NET_WM_PID holds exactly
// one 32-bit CARDINAL equal to pid; a failed attribute query, another type or format, or a missing
// property each give false.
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
  // Asks for one 32-bit item at offset 0 without deleting it; Xlib returns format-32 items as
  // longs, and the value is read before the buffer is freed.
  bool match = XGetWindowProperty(d, w, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                   Success &&
               data && type == XA_CARDINAL && format == 32 && count == 1 &&
               static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data) XFree(data);
  return match;
}

}  // namespace

Window findPanelWindow(Display* d, pid_t pid) {
  // Other programs' windows may vanish while they are looked at.
  X11ErrorTrap trap(d);
  // With False the atom is created when the server lacks it, so wmPid is a usable atom even before
  // any window carries the property.
  Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window panel = 0;
  // XQueryTree lists the children bottom first; a failed query or an empty list leaves panel at 0.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
    // Bottom to top: the last match is the topmost.
    for (unsigned int i = 0; i < count; ++i) {
      if (isPanelOf(d, children[i], wmPid, pid)) panel = children[i];
    }
    XFree(children);
  }
  // When the trap reports anything but 0, the whole walk is thrown away and 0 returned, even if a
  // panel had been found.
  return trap.finish() == 0 ? panel : 0;
}

void raiseAndFocusPanel(Display* d, Window window) {
  XRaiseWindow(d, window);
  // The focus goes back to the root when the panel is taken off the screen; a window manager
  // then gives it to one of its windows.
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  // Waits until both the restacking and the focus change have been applied by the server.
  XSync(d, False);
}

std::unique_ptr<X11PanelWindow> X11PanelWindow::create(const char* name, const std::uint8_t colour[3],
                                                       Rect (*frame)(int, int), std::string* reason) {
  auto connection = X11Connection::open(reason);
  if (!connection) return nullptr;
  Display* d = connection->display();
  int screen = DefaultScreen(d);
  // The frame function gets the default screen's size in pixels, for example (1920, 1080), and
  // returns the panel's rectangle; on failure the connection just opened closes as it goes out of
  // scope.
  Window window =
      createPanelWindow(d, frame(DisplayWidth(d, screen), DisplayHeight(d, screen)), colour, name, reason);
  if (!window) return nullptr;
  // The constructor is private, which is why the object is made with new rather than make_unique.
  return std::unique_ptr<X11PanelWindow>(new X11PanelWindow(std::move(connection), window));
}

X11PanelWindow::X11PanelWindow(std::unique_ptr<X11Connection> connection, Window window)
    : connection_(std::move(connection)), window_(window) {}

X11PanelWindow::~X11PanelWindow() {
  // Once the server has gone no request is sent; the connection itself still closes when
  // connection_ is destroyed after this body.
  if (lost()) return;
  XDestroyWindow(display(), window_);
  XSync(display(), False);
}

Display* X11PanelWindow::display() const { return connection_->display(); }

bool X11PanelWindow::lost() const { return isConnectionLost(display()); }

void X11PanelWindow::show(bool raised) {
  if (lost()) return;
  // XMapRaised maps the window and puts it on top, while XMapWindow keeps its current place in the
  // stacking.
  if (raised) XMapRaised(display(), window_);
  else XMapWindow(display(), window_);
  XSync(display(), False);
}

void X11PanelWindow::hide() {
  if (lost()) return;
  XUnmapWindow(display(), window_);
  XSync(display(), False);
}

void X11PanelWindow::raise(bool focus) {
  if (lost()) return;
  if (focus) {
    // raiseAndFocusPanel syncs by itself, hence the return before the sync below.
    raiseAndFocusPanel(display(), window_);
    return;
  }
  XRaiseWindow(display(), window_);
  XSync(display(), False);
}

void X11PanelWindow::lower() {
  if (lost()) return;
  XLowerWindow(display(), window_);
  XSync(display(), False);
}

}  // namespace mirovale

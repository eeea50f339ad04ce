/*
 * Opens an X connection of its own and creates an override-redirect window, which a window manager
 * neither frames nor moves, at the given place. The given pixels are copied into a server-side
 * pixmap that becomes the window's background. The window is mapped raised, and show returns only
 * once it is shown. The X struct holds the connection, window and pixmap, and the destructor frees
 * all three, so the picture stays on screen exactly as long as the object.
 */
#include "support/TestWindow.h"

#include "platform/linux/X11Colour.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace mirovale::test {

// The Xlib handles, kept here so the header needs no X headers.
struct TestWindow::X {
  Display* display = nullptr;
  Window window = 0;
  Pixmap pixmap = 0;
};

std::unique_ptr<TestWindow> TestWindow::show(const std::string& display, int x, int y, int width, int height,
                                             const std::vector<std::uint8_t>& rgba) {
  auto w = std::make_unique<X>();
  w->display = XOpenDisplay(display.c_str());
  if (!w->display) return nullptr;
  Display* d = w->display;
  int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  int depth = DefaultDepth(d, screen);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = StructureNotifyMask;
  w->window = XCreateWindow(d, RootWindow(d, screen), x, y, width, height, 0, depth, InputOutput, visual,
                            CWOverrideRedirect | CWEventMask, &attributes);
  // The picture becomes the window's background, so the server paints it on every exposure.
  w->pixmap = XCreatePixmap(d, w->window, width, height, depth);
  // With null data the image only describes its layout; the buffer is allocated below, sized from
  // the server's bytes_per_line, and XDestroyImage frees it.
  XImage* image = XCreateImage(d, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // Four bytes per pixel, row by row: in a 2-pixel-wide picture, pixel (col 1, row 1) starts
      // at (1 × 2 + 1) × 4 = 12.
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
      // Only red, green and blue are passed; the alpha byte p[3] is not used.
      XPutPixel(image, col, row, pixelValue(visual, p[0], p[1], p[2]));
    }
  }
  GC gc = XCreateGC(d, w->pixmap, 0, nullptr);
  XPutImage(d, w->pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(d, gc);
  XDestroyImage(image);
  XSetWindowBackgroundPixmap(d, w->window, w->pixmap);
  XMapRaised(d, w->window);
  XEvent event;
  do {
    XWindowEvent(d, w->window, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  // After MapNotify and a round trip, the window is up when show returns, so a test can look at it
  // at once.
  XSync(d, False);
  return std::unique_ptr<TestWindow>(new TestWindow(std::move(w)));
}

TestWindow::TestWindow(std::unique_ptr<X> x) : x_(std::move(x)) {}

TestWindow::~TestWindow() {
  XDestroyWindow(x_->display, x_->window);
  XFreePixmap(x_->display, x_->pixmap);
  XCloseDisplay(x_->display);
}

}  // namespace mirovale::test

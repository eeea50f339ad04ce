#include "platform/linux/X11WindowListImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"

namespace mirovale {

namespace {

// Xlib's error handler is one for the whole process and its default ends the process. While a
// request of ours may fail, errors of our display are recorded instead; others go on to the
// handler that was there before.
std::mutex gTrapMutex;
Display* gTrapDisplay = nullptr;
int gTrapError = 0;
XErrorHandler gPreviousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event) {
  if (display == gTrapDisplay) {
    if (!gTrapError) gTrapError = event->error_code;
    return 0;
  }
  return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : lock_(gTrapMutex), display_(display) {
    XSync(display_, False);
    gTrapDisplay = display_;
    gTrapError = 0;
    gPreviousHandler = XSetErrorHandler(trapHandler);
  }
  // Waits for the server's answers; the first error code of our requests, or 0.
  int finish() {
    XSync(display_, False);
    return gTrapError;
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(gPreviousHandler);
    gTrapDisplay = nullptr;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
};

}  // namespace

struct X11WindowListImage::Connection {
  Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  bool useShm = false;
  XShmSegmentInfo shm{};
  std::size_t shmSize = 0;

  ~Connection() {
    releaseSegment();
    if (display) XCloseDisplay(display);
  }

  void releaseSegment() {
    if (!shm.shmaddr) return;
    XShmDetach(display, &shm);
    XSync(display, False);
    shmdt(shm.shmaddr);
    shm = {};
    shmSize = 0;
  }

  // A segment of at least that size, attached to the server; false when the server cannot use
  // one (then reads fall back to XGetImage).
  bool ensureSegment(std::size_t size) {
    if (shm.shmaddr && shmSize >= size) return true;
    releaseSegment();
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal at once: it goes away when both sides have detached, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    shm.shmid = id;
    shm.shmaddr = static_cast<char*>(address);
    shm.readOnly = False;
    ErrorTrap trap(display);
    Status attached = XShmAttach(display, &shm);
    if (!attached || trap.finish() != 0) {
      shmdt(address);
      shm = {};
      return false;
    }
    shmSize = size;
    return true;
  }
};

std::unique_ptr<X11WindowListImage> X11WindowListImage::create(std::string* reason, const std::string& displayName) {
  std::string name = displayName;
  if (name.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) {
      if (reason) *reason = "DISPLAY is not set";
      return nullptr;
    }
    name = env;
  }
  auto c = std::make_unique<Connection>();
  c->display = XOpenDisplay(name.c_str());
  if (!c->display) {
    if (reason) *reason = "cannot open display " + name;
    return nullptr;
  }
  int screen = DefaultScreen(c->display);
  c->root = RootWindow(c->display, screen);
  c->visual = DefaultVisual(c->display, screen);
  c->depth = DefaultDepth(c->display, screen);
  c->useShm = XShmQueryExtension(c->display);
  if (!c->useShm) LOG_I("X display %s has no MIT-SHM: reading the screen with XGetImage", name.c_str());
  return std::unique_ptr<X11WindowListImage>(new X11WindowListImage(std::move(c)));
}

X11WindowListImage::X11WindowListImage(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}

X11WindowListImage::~X11WindowListImage() = default;

bool X11WindowListImage::sharedMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return c_->useShm;
}

Rect X11WindowListImage::displayBounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c_->display, c_->root, &attributes)) return {};
  return Rect{0, 0, double(attributes.width), double(attributes.height)};
}

namespace {

int maskShift(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// Scales a masked channel to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long value = (pixel & mask) >> maskShift(mask);
  unsigned long max = mask >> maskShift(mask);
  return static_cast<std::uint8_t>(max == 255 ? value : value * 255 / max);
}

// Turns an XImage into red, green, blue, alpha bytes, top row first, reading each row at the
// image's own stride.
std::optional<ScreenImage> convert(XImage* x) {
  ScreenImage image;
  image.width = x->width;
  image.height = x->height;
  image.bytesPerRow = static_cast<std::size_t>(x->width) * 4;
  image.data = allocatePixels(image.bytesPerRow * x->height);
  if (!image.data) return std::nullopt;
  bool fast = x->bits_per_pixel == 32 && x->byte_order == LSBFirst && x->red_mask == 0xff0000 &&
              x->green_mask == 0xff00 && x->blue_mask == 0xff;
  for (int y = 0; y < x->height; ++y) {
    std::uint8_t* out = image.row(y);
    if (fast) {
      // Memory order blue, green, red, unused: swap blue and red, set alpha.
      const auto* in = reinterpret_cast<const std::uint8_t*>(x->data) + static_cast<std::size_t>(y) * x->bytes_per_line;
      for (int i = 0; i < x->width; ++i) {
        std::uint32_t p;
        std::memcpy(&p, in + i * 4, 4);
        std::uint32_t q = 0xff000000u | (p & 0xff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
        std::memcpy(out + i * 4, &q, 4);
      }
    } else {
      for (int i = 0; i < x->width; ++i) {
        unsigned long p = XGetPixel(x, i, y);
        out[i * 4] = channel(p, x->red_mask);
        out[i * 4 + 1] = channel(p, x->green_mask);
        out[i * 4 + 2] = channel(p, x->blue_mask);
        out[i * 4 + 3] = 255;
      }
    }
  }
  return image;
}

}  // namespace

std::optional<ScreenImage> X11WindowListImage::createImage(const Rect& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection& c = *c_;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.display, c.root, &attributes)) return std::nullopt;
  auto area = clipToDisplay(rect, attributes.width, attributes.height);
  if (!area) return std::nullopt;

  if (c.useShm) {
    XImage* x = XShmCreateImage(c.display, c.visual, c.depth, ZPixmap, nullptr, &c.shm, area->width, area->height);
    if (x) {
      std::size_t size = static_cast<std::size_t>(x->bytes_per_line) * x->height;
      if (c.ensureSegment(size)) {
        x->data = c.shm.shmaddr;
        ErrorTrap trap(c.display);
        Bool ok = XShmGetImage(c.display, c.root, x, area->x, area->y, AllPlanes);
        int error = trap.finish();
        std::optional<ScreenImage> image;
        if (ok && !error) image = convert(x);
        x->data = nullptr;  // the segment is ours, not the image's
        XDestroyImage(x);
        if (image) return image;
        LOG_W("XShmGetImage failed (X error %d)", error);
        return std::nullopt;
      }
      XDestroyImage(x);
    }
    LOG_I("MIT-SHM cannot be used with this display: reading the screen with XGetImage");
    c.useShm = false;
  }

  ErrorTrap trap(c.display);
  XImage* x = XGetImage(c.display, c.root, area->x, area->y, area->width, area->height, AllPlanes, ZPixmap);
  int error = trap.finish();
  if (!x || error) {
    if (x) XDestroyImage(x);
    LOG_W("XGetImage failed (X error %d)", error);
    return std::nullopt;
  }
  auto image = convert(x);
  XDestroyImage(x);
  return image;
}

}  // namespace mirovale

#include "platform/linux/X11WindowListImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11ShmSegments.h"

namespace mirovale {

namespace {

int maskShift(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// Scales a masked channel to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long value = (pixel & mask) >> maskShift(mask);
  unsigned long max = mask >> maskShift(mask);
  return static_cast<std::uint8_t>(max == 255 ? value : value * 255 / max);
}

// Whether the image's pixels lie in memory as blue, green, red and an unused byte.
bool isBgrx(const XImage* x) {
  return x->bits_per_pixel == 32 && x->byte_order == LSBFirst && x->red_mask == 0xff0000 && x->green_mask == 0xff00 &&
         x->blue_mask == 0xff;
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
  bool fast = isBgrx(x);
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

// The image's size and stride, in its own layout, with these pixels.
ScreenImage bgrxImage(const XImage* x, std::shared_ptr<std::uint8_t[]> pixels) {
  ScreenImage image;
  image.width = x->width;
  image.height = x->height;
  image.bytesPerRow = static_cast<std::size_t>(x->bytes_per_line);
  image.layout = PixelLayout::BGRX;
  image.data = std::move(pixels);
  return image;
}

// The image's pixels as they are when they are blue, green, red, unused: one copy of the whole
// block. Other layouts are converted.
std::optional<ScreenImage> copyAsIs(XImage* x) {
  if (!isBgrx(x)) return convert(x);
  std::size_t size = static_cast<std::size_t>(x->bytes_per_line) * static_cast<std::size_t>(x->height);
  PixelMemory pixels = allocatePixels(size);
  if (!pixels) return std::nullopt;
  std::memcpy(pixels.get(), x->data, size);
  return bgrxImage(x, std::move(pixels));
}

}  // namespace

struct X11WindowListImage::Connection {
  Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  bool useShm = false;
  std::shared_ptr<X11ShmSegments> segments;

  ~Connection() {
    if (segments) segments->close();
    closeDisplay(display);
  }

  // Reads the area through a segment of shared memory. False when the server cannot use one;
  // else the image, or nothing (logged) when the read failed. With `asIs` and pixels in BGRX, the
  // image's pixels are the segment itself, which goes back to the pool when they are dropped.
  bool readShared(const PixelRect& area, bool asIs, std::optional<ScreenImage>& image) {
    XShmSegmentInfo info{};
    XImage* x = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &info, area.width, area.height);
    if (!x) return false;
    auto segment = segments->take(static_cast<std::size_t>(x->bytes_per_line) * x->height);
    if (!segment) {
      XDestroyImage(x);
      return false;
    }
    // The image refers to `info`, which from here on describes the segment.
    info = segment->info;
    x->data = info.shmaddr;
    int error = 0;
    bool read = false;
    {
      X11ErrorTrap trap(display);
      Bool ok = XShmGetImage(display, root, x, area.x, area.y, AllPlanes);
      error = trap.finish();
      read = ok && !error;
    }
    if (read) {
      if (asIs && isBgrx(x)) {
        image = bgrxImage(x, segments->hold(std::move(segment)));
      } else {
        image = convert(x);
      }
    }
    if (segment) segments->giveBack(std::move(segment));
    x->data = nullptr;  // the segment is the pool's, not the image's
    XDestroyImage(x);
    if (!image) LOG_W("XShmGetImage failed (X error %d)", error);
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
  c->display = openDisplay(name.c_str());
  if (!c->display) {
    if (reason) *reason = "cannot open display " + name;
    return nullptr;
  }
  int screen = DefaultScreen(c->display);
  c->root = RootWindow(c->display, screen);
  c->visual = DefaultVisual(c->display, screen);
  c->depth = DefaultDepth(c->display, screen);
  c->useShm = XShmQueryExtension(c->display);
  c->segments = std::make_shared<X11ShmSegments>(c->display);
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

std::optional<ScreenImage> X11WindowListImage::createImage(const Rect& rect) { return read(rect, false); }

std::optional<ScreenImage> X11WindowListImage::createPicture(const Rect& rect) { return read(rect, true); }

std::optional<ScreenImage> X11WindowListImage::read(const Rect& rect, bool asIs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Connection& c = *c_;
  if (isConnectionLost(c.display)) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.display, c.root, &attributes)) return std::nullopt;
  auto area = clipToDisplay(rect, attributes.width, attributes.height);
  if (!area) return std::nullopt;

  if (c.useShm) {
    std::optional<ScreenImage> image;
    if (c.readShared(*area, asIs, image)) return image;
    LOG_I("MIT-SHM cannot be used with this display: reading the screen with XGetImage");
    c.useShm = false;
  }

  X11ErrorTrap trap(c.display);
  XImage* x = XGetImage(c.display, c.root, area->x, area->y, area->width, area->height, AllPlanes, ZPixmap);
  int error = trap.finish();
  if (!x || error) {
    if (x) XDestroyImage(x);
    LOG_W("XGetImage failed (X error %d)", error);
    return std::nullopt;
  }
  auto image = asIs ? copyAsIs(x) : convert(x);
  XDestroyImage(x);
  return image;
}

}  // namespace mirovale

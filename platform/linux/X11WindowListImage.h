#pragma once
// Screen pixels from an X display: the root window, which holds every mapped window as it is
// shown, read through MIT-SHM (XShmGetImage) into shared segments that stay attached from read to
// read, or with XGetImage where the server cannot share memory with this process.

#include <memory>
#include <mutex>
#include <string>

#include "platform/WindowListImage.h"

namespace mirovale {

class X11WindowListImage : public WindowListImage {
 public:
  // Nothing, with the reason, when the display cannot be opened. An empty name takes DISPLAY.
  static std::unique_ptr<X11WindowListImage> create(std::string* reason, const std::string& displayName = "");
  ~X11WindowListImage() override;

  Rect displayBounds() const override;
  std::optional<ScreenImage> createImage(const Rect& rect) override;
  // BGRX where the display's pixels are 32-bit blue, green, red in that memory order (the
  // common case): then the picture's pixels are the very segment the server wrote, which no
  // read uses again until the picture is dropped (a copy without MIT-SHM). RGBA on other
  // displays.
  std::optional<ScreenImage> createPicture(const Rect& rect) override;
  // Whether reads go through shared memory.
  bool sharedMemory() const;

 private:
  struct Connection;
  explicit X11WindowListImage(std::unique_ptr<Connection> connection);
  // One connection, used by one thread at a time.
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> c_;

  // Reads the rectangle through shared memory, else with XGetImage; in the display's own layout
  // where that is BGRX and `asIs`, else in RGBA.
  std::optional<ScreenImage> read(const Rect& rect, bool asIs);
};

}  // namespace mirovale

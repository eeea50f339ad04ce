#pragma once
// Xlib's error handler is one for the whole process and its default ends the process. While a
// trap lives, errors of its display are recorded instead; others go on to the handler that was
// there before. One trap at a time in the process: the next one waits.

#include <X11/Xlib.h>

#include <mutex>

namespace mirovale {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server's answers; the first error code of our requests, or 0.
  int finish();

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
};

}  // namespace mirovale

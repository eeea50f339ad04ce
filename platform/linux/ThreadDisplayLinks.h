#pragma once
// Display links as a thread, "rec:tick", that ticks at the main display's refresh rate: the rate
// of the X display's current mode as XRandR reports it, else 60 Hz. Ticks fall on a fixed grid
// of the monotonic clock; ticks that a slow callback made late are skipped, not bunched.

#include <memory>
#include <string>

#include "platform/DisplayLink.h"

namespace mirovale {

class ThreadDisplayLinks : public DisplayLinks {
 public:
  std::unique_ptr<DisplayLink> createWithMainDisplay(std::string* reason) override;
  // The refresh rate of the display named by DISPLAY; nothing when XRandR cannot tell.
  static double queryRefreshRate(std::string* how);
};

}  // namespace mirovale

#pragma once
// The system's list of screens, the main screen first, each with its frame in points.

#include <vector>

#include "platform/Geometry.h"

namespace mirovale {

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<Rect> screenFrames() const = 0;
  // The main screen's frame; an empty rectangle when there is no screen.
  Rect mainScreenFrame() const {
    auto frames = screenFrames();
    return frames.empty() ? Rect{} : frames.front();
  }
};

}  // namespace mirovale

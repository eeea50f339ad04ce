#pragma once
// The system's list of screens, the main screen first, each with its frame in points.

#include <vector>

#include "platform/Geometry.h"

namespace mirovale {

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<Rect> screenFrames() const = 0;
};

}  // namespace mirovale

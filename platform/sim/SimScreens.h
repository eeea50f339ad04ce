/*
 * Screen frames held in memory: one 1440 by 900 screen at the origin unless given, replaced by
 * set.
 */
#pragma once

#include "platform/Screens.h"

namespace mirovale {

class SimScreens : public Screens {
 public:
  explicit SimScreens(std::vector<Rect> frames = {Rect{0, 0, 1440, 900}}) : frames_(std::move(frames)) {}
  std::vector<Rect> screenFrames() const override { return frames_; }
  void set(std::vector<Rect> frames) { frames_ = std::move(frames); }

 private:
  std::vector<Rect> frames_;
};

}  // namespace mirovale

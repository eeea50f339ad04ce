#pragma once
// Holds the movie panel's window at the normal level while a file panel runs, so that the file
// panel shows above it, and puts it back at the screen-saver level however the panel ends.

#include "platform/Application.h"

namespace mirovale {

class NormalWindowLevel {
 public:
  explicit NormalWindowLevel(Application& application) : application_(application) {
    application_.setWindowLevel(WindowLevel::Normal);
  }
  ~NormalWindowLevel() { application_.setWindowLevel(WindowLevel::ScreenSaver); }
  NormalWindowLevel(const NormalWindowLevel&) = delete;
  NormalWindowLevel& operator=(const NormalWindowLevel&) = delete;

 private:
  Application& application_;
};

}  // namespace mirovale

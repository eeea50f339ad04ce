#pragma once
// The keyboard program's panel: the movie panel of the main program with two differences. It is
// borderless (style 0: clicking it activates the keyboard program, which the keyboard's
// front-application tracking ignores), and it sits one window level above the main program's
// panel.

#include "app/TransparentWindow.h"

namespace mirovale {

class KeyboardPanel : public TransparentWindow {
 public:
  static constexpr unsigned kBorderlessMask = 0;

  KeyboardPanel(Application& application, const Rect& contentRect)
      : TransparentWindow(application, contentRect, kBorderlessMask, WindowLevel::AboveScreenSaver) {}
};

}  // namespace mirovale

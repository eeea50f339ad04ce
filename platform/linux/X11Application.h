#pragma once
// The application with a panel window on the X display named by DISPLAY: an override-redirect
// window of its own (X11PanelWindow) stands for the movie panel, so that what the panel hides on
// the screen, and when, is real. Hiding unmaps it and waits for the server before the hide notification is
// posted; unhiding maps it again. The rest (state, notifications, termination) is shared with
// every backing (BasicApplication).
//
// The window is a band across the bottom of the screen in one colour, a stand-in until the main
// program's own panel window takes its place. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Geometry.h"
#include "platform/BasicApplication.h"

namespace mirovale {

class X11PanelWindow;

class X11Application : public BasicApplication {
 public:
  // The panel's colour, red, green and blue.
  static constexpr std::uint8_t kPanelColour[3] = {0x33, 0x66, 0x99};
  // Where the panel lies on a screen of that size (pixels, from the top-left corner).
  static Rect panelFrame(int screenWidth, int screenHeight);

  // Nothing, with the reason, when no display can be opened.
  static std::unique_ptr<X11Application> create(NotificationCenter& notifications, std::string* reason);
  ~X11Application() override;

  void hide() override;
  void unhide() override;
  void activate(bool ignoringOtherApps) override;
  void setWindowLevel(WindowLevel level) override;

 private:
  X11Application(NotificationCenter& notifications, std::unique_ptr<X11PanelWindow> panel);

  std::unique_ptr<X11PanelWindow> panel_;
};

}  // namespace mirovale

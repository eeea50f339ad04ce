#pragma once
// The keyboard program's application on the X display named by DISPLAY: an override-redirect
// window of its own (X11PanelWindow) stands for the keyboard panel, one window level above the
// main program's panel. The panel never takes the keyboard focus, so clicking it leaves the focus
// (and the front application) with the application the teacher is typing into; raising it orders
// it front without focusing it.
//
// The window carries its level in the property _MIROVALE_WINDOW_LEVEL. A thread of its own
// ("kbd:level") watches the top-level windows and raises the panel again whenever a window of a
// lower level (every window without the property counts as level 0) is shown or raised above
// it; the main program's dialogs (file panels, alerts: kDialogInstanceName) stay above the panel
// while they are shown, so it goes directly below them instead. When the X server goes away the
// thread ends. The rest (state, notifications, termination) is shared with every backing
// (BasicApplication).
//
// Main thread only, except for the watching thread, which only reads the stacking and raises.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/Geometry.h"
#include "platform/BasicApplication.h"

namespace mirovale {

class X11Connection;
class X11PanelWindow;

class X11KeyboardApplication : public BasicApplication {
 public:
  // The panel's colour, red, green and blue.
  static constexpr std::uint8_t kPanelColour[3] = {0x99, 0x66, 0x33};
  // The property that carries a panel's window level.
  static constexpr const char* kLevelProperty = "_MIROVALE_WINDOW_LEVEL";
  // Raises at most this many times a second: a window of another program that also keeps
  // itself on top would otherwise be fought forever. Lower makes the panel slower to come back
  // above the main program's panel; higher only burns more time in such a fight.
  static constexpr int kMaxRaisesPerSecond = 20;
  // Where the panel lies on a screen of that size: the lower middle, over the middle of the
  // main program's panel (pixels, from the top-left corner).
  static Rect panelFrame(int screenWidth, int screenHeight);

  // Nothing, with the reason, when no display can be opened.
  static std::unique_ptr<X11KeyboardApplication> create(NotificationCenter& notifications, std::string* reason);
  ~X11KeyboardApplication() override;

  void hide() override;
  void unhide() override;
  void activate(bool ignoringOtherApps) override;
  void setWindowLevel(WindowLevel level) override;

  unsigned long window() const { return window_; }

 private:
  X11KeyboardApplication(NotificationCenter& notifications, std::unique_ptr<X11PanelWindow> panel);
  void startWatching();
  void watch(std::unique_ptr<X11Connection> connection);

  std::unique_ptr<X11PanelWindow> panel_;
  // The panel's window, also read by the watching thread.
  const unsigned long window_;
  std::atomic<int> level_;
  std::thread watcher_;
  int stopFd_ = -1;
};

}  // namespace mirovale

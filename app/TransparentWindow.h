#pragma once
// The movie panel: clear, without title bar or border, floating at the screen-saver level over
// every other application, and still taking keys and clicks, also while a modal panel runs.
// Clicking it does not activate the application; ordering it front does.

#include "app/AppWindow.h"
#include "platform/Application.h"

namespace mirovale {

class TransparentWindow : public AppWindow, public WindowDelegate {
 public:
  // The non-activating panel style alone: no title bar, no border.
  static constexpr unsigned kNonactivatingPanelMask = 128;

  // The style asked for is not used: the panel always has the style above. The panel is its own
  // delegate until its owner connects another.
  TransparentWindow(Application& application, const Rect& contentRect, unsigned ignoredStyleMask = 0);

  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
  // Brings the whole application front, even while another is active: activates it ignoring
  // other applications, becomes the key window, then activates it once more without ignoring
  // them.
  void makeKeyAndOrderFront() override;

  void windowDidBecomeKey(AppWindow&) override {}

  unsigned styleMask() const { return styleMask_; }
  bool isOpaque() const { return opaque_; }
  bool hasClearBackground() const { return clearBackground_; }
  bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
  bool worksWhenModal() const { return worksWhenModal_; }

 protected:
  // A variant's initialiser: another style and window level, everything else as above.
  TransparentWindow(Application& application, const Rect& contentRect, unsigned styleMask, WindowLevel level);

 private:
  Application& application_;
  unsigned styleMask_;
  bool opaque_ = false;
  bool clearBackground_ = true;
  bool becomesKeyOnlyIfNeeded_ = false;
  bool worksWhenModal_ = true;
};

}  // namespace mirovale

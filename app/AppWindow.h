#pragma once
// A window of the main program as the application sees it: its frame, whether it is on screen
// and whether it is the key window. Its delegate hears when it becomes the key window.

#include "platform/Geometry.h"

namespace mirovale {

class AppWindow;

class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual void windowDidBecomeKey(AppWindow& window) = 0;
};

class AppWindow {
 public:
  virtual ~AppWindow() = default;

  // Not owned; nothing for none.
  void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
  WindowDelegate* delegate() const { return delegate_; }

  // A plain window without a title bar cannot take the keyboard.
  virtual bool canBecomeKeyWindow() const { return false; }
  virtual bool canBecomeMainWindow() const { return false; }
  // Orders the window front and makes it the key window when it can be one; the delegate hears
  // of it.
  virtual void makeKeyAndOrderFront();
  // Another window became the key window.
  void resignKey() { key_ = false; }

  void setFrame(const Rect& frame, bool display);
  const Rect& frame() const { return frame_; }
  bool isVisible() const { return visible_; }
  bool isKeyWindow() const { return key_; }
  int displays() const { return displays_; }

 private:
  WindowDelegate* delegate_ = nullptr;
  Rect frame_;
  bool visible_ = false;
  bool key_ = false;
  int displays_ = 0;
};

}  // namespace mirovale

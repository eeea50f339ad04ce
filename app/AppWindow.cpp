/*
 * Tracks window state: ordering front always makes the window visible but makes it key only when
 * allowed, and each displayed frame change is counted.
 */
#include "app/AppWindow.h"

namespace mirovale {

void AppWindow::makeKeyAndOrderFront() {
  visible_ = true;
  if (!canBecomeKeyWindow()) return;
  key_ = true;
  if (delegate_) delegate_->windowDidBecomeKey(*this);
}

void AppWindow::setFrame(const Rect& frame, bool display) {
  frame_ = frame;
  if (display) ++displays_;
}

}  // namespace mirovale

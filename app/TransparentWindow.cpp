/*
 * Builds the movie panel. The public constructor ignores the style it is given and forwards to the
 * protected one with the non-activating style and the screen-saver level. That one sets the frame,
 * makes the panel its own delegate and puts the application at that level.
 */
#include "app/TransparentWindow.h"

namespace mirovale {

TransparentWindow::TransparentWindow(Application& application, const Rect& contentRect, unsigned)
    : TransparentWindow(application, contentRect, kNonactivatingPanelMask, WindowLevel::ScreenSaver) {}

TransparentWindow::TransparentWindow(Application& application, const Rect& contentRect, unsigned styleMask,
                                     WindowLevel level)
    : application_(application), styleMask_(styleMask) {
  setFrame(contentRect, false);
  setDelegate(this);
  // The application's window level is the panel's.
  application_.setWindowLevel(level);
}

void TransparentWindow::makeKeyAndOrderFront() {
  application_.activate(true);
  AppWindow::makeKeyAndOrderFront();
  application_.activate(false);
}

}  // namespace mirovale

#include "app/TransparentWindow.h"

#include "platform/Application.h"

namespace mirovale {

TransparentWindow::TransparentWindow(Application& application, const Rect& contentRect, unsigned)
    : application_(application) {
  setFrame(contentRect, false);
  setDelegate(this);
  // The application's window level is the panel's.
  application_.setWindowLevel(WindowLevel::ScreenSaver);
}

void TransparentWindow::makeKeyAndOrderFront() {
  application_.activate(true);
  AppWindow::makeKeyAndOrderFront();
  application_.activate(false);
}

}  // namespace mirovale

#include "platform/linux/X11Application.h"

#include <algorithm>

#include "platform/linux/X11PanelWindow.h"

namespace mirovale {

Rect X11Application::panelFrame(int screenWidth, int screenHeight) {
  int height = std::max(1, screenHeight / 8);
  return {0, static_cast<double>(screenHeight - height), static_cast<double>(screenWidth), static_cast<double>(height)};
}

std::unique_ptr<X11Application> X11Application::create(NotificationCenter& notifications, std::string* reason) {
  // Above other windows without a window manager placing or decorating it, as a panel floats.
  // Key posting finds the panel, to bring it back to the front, by its process.
  auto panel = X11PanelWindow::create("MiroVale", kPanelColour, panelFrame, reason);
  if (!panel) return nullptr;
  panel->show(true);
  return std::unique_ptr<X11Application>(new X11Application(notifications, std::move(panel)));
}

X11Application::X11Application(NotificationCenter& notifications, std::unique_ptr<X11PanelWindow> panel)
    : BasicApplication(notifications), panel_(std::move(panel)) {}

X11Application::~X11Application() = default;

void X11Application::hide() {
  if (isHidden()) return;
  // The server has taken the panel off the screen before anyone hears of the hide, so a capture
  // made on the notification cannot see it.
  panel_->hide();
  BasicApplication::hide();
}

void X11Application::unhide() {
  if (!isHidden()) return;
  panel_->show(windowLevel() != WindowLevel::Normal);
  BasicApplication::unhide();
}

void X11Application::activate(bool ignoringOtherApps) {
  BasicApplication::activate(ignoringOtherApps);
  if (!isHidden()) panel_->raise(true);
}

void X11Application::setWindowLevel(WindowLevel level) {
  BasicApplication::setWindowLevel(level);
  if (isHidden()) return;
  // Without a window manager's layers: the normal level lets other windows above the panel.
  if (level == WindowLevel::Normal) panel_->lower();
  else panel_->raise(false);
}

}  // namespace mirovale

#include "platform/linux/X11Application.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11PanelWindow.h"

namespace mirovale {

Rect X11Application::panelFrame(int screenWidth, int screenHeight) {
  int height = std::max(1, screenHeight / 8);
  return {0, static_cast<double>(screenHeight - height), static_cast<double>(screenWidth), static_cast<double>(height)};
}

std::unique_ptr<X11Application> X11Application::create(NotificationCenter& notifications, std::string* reason) {
  auto connection = X11Connection::open(reason);
  if (!connection) return nullptr;
  Display* d = connection->display();
  int screen = DefaultScreen(d);
  Rect frame = panelFrame(DisplayWidth(d, screen), DisplayHeight(d, screen));
  // Above other windows without a window manager placing or decorating it, as a panel floats.
  // Key posting finds the panel, to bring it back to the front, by its process.
  Window window = createPanelWindow(d, frame, kPanelColour, "MiroVale", reason);
  if (!window) return nullptr;
  XMapRaised(d, window);
  XSync(d, False);
  return std::unique_ptr<X11Application>(new X11Application(notifications, std::move(connection), window));
}

X11Application::X11Application(NotificationCenter& notifications, std::unique_ptr<X11Connection> connection,
                               unsigned long window)
    : BasicApplication(notifications), connection_(std::move(connection)), window_(window) {}

X11Application::~X11Application() {
  if (isConnectionLost(connection_->display())) return;
  XDestroyWindow(connection_->display(), window_);
  XSync(connection_->display(), False);
}

void X11Application::hide() {
  if (isHidden()) return;
  // The server has taken the panel off the screen before anyone hears of the hide, so a capture
  // made on the notification cannot see it.
  XUnmapWindow(connection_->display(), window_);
  XSync(connection_->display(), False);
  BasicApplication::hide();
}

void X11Application::unhide() {
  if (!isHidden()) return;
  Display* d = connection_->display();
  if (windowLevel() == WindowLevel::Normal) XMapWindow(d, window_);
  else XMapRaised(d, window_);
  XSync(d, False);
  BasicApplication::unhide();
}

void X11Application::activate(bool ignoringOtherApps) {
  BasicApplication::activate(ignoringOtherApps);
  if (!isHidden()) raiseAndFocus();
}

void X11Application::setWindowLevel(WindowLevel level) {
  BasicApplication::setWindowLevel(level);
  if (isHidden()) return;
  // Without a window manager's layers: the normal level lets other windows above the panel.
  Display* d = connection_->display();
  if (level == WindowLevel::Normal) XLowerWindow(d, window_);
  else XRaiseWindow(d, window_);
  XSync(d, False);
}

void X11Application::raiseAndFocus() { raiseAndFocusPanel(connection_->display(), window_); }

}  // namespace mirovale

#pragma once
// What every backing of the application shares: the delegate and termination, the hidden and
// active state, the window level, and the hide and unhide notifications. A backing with a panel
// window of its own does its window's work first, then calls these, so that the notification
// follows what the screen shows. Main thread only.

#include <functional>

#include "platform/Application.h"

namespace mirovale {

class NotificationCenter;

class BasicApplication : public Application {
 public:
  explicit BasicApplication(NotificationCenter& notifications) : notifications_(notifications) {}

  void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
  void setTerminationHandler(std::function<void()> handler) override { terminated_ = std::move(handler); }
  void terminate() override;
  void hide() override;
  void unhide() override;
  bool isHidden() const override { return hidden_; }
  void activate(bool ignoringOtherApps) override;
  bool isActive() const override { return active_; }
  void setWindowLevel(WindowLevel level) override { level_ = level; }
  WindowLevel windowLevel() const override { return level_; }
  int processIdentifier() const override;

 private:
  NotificationCenter& notifications_;
  ApplicationDelegate* delegate_ = nullptr;
  std::function<void()> terminated_;
  bool hidden_ = false;
  bool active_ = true;
  WindowLevel level_ = WindowLevel::ScreenSaver;
};

}  // namespace mirovale

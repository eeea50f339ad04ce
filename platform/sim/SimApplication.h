#pragma once
// The application without a panel window of its own: it keeps the state a window would have,
// posts the hide and unhide notifications, and ends the loop through `onTerminate`.

#include <functional>

#include "platform/Application.h"
#include "platform/NotificationCenter.h"

namespace mirovale {

class SimApplication : public Application {
 public:
  explicit SimApplication(NotificationCenter& notifications) : notifications_(notifications) {}

  void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
  void terminate() override;
  void hide() override;
  void unhide() override;
  bool isHidden() const override { return hidden_; }
  void activate(bool ignoringOtherApps) override;
  bool isActive() const override { return active_; }
  void setWindowLevel(WindowLevel level) override { level_ = level; }
  WindowLevel windowLevel() const override { return level_; }
  int processIdentifier() const override;

  // What terminate() does; tests count the requests.
  std::function<void()> onTerminate;
  int terminateRequests = 0;
  int activations = 0;

 private:
  NotificationCenter& notifications_;
  ApplicationDelegate* delegate_ = nullptr;
  bool hidden_ = false;
  bool active_ = true;
  WindowLevel level_ = WindowLevel::ScreenSaver;
};

}  // namespace mirovale

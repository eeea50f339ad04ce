#pragma once
// Front-application changes scripted by a test.

#include "platform/FrontApplication.h"
#include "platform/RunLoop.h"

namespace mirovale {

class SimFrontApplication : public FrontApplication {
 public:
  explicit SimFrontApplication(RunLoop& loop) : loop_(loop) {}

  bool installHandler(std::function<void()> handler) override {
    if (refuseInstall) return false;
    handler_ = std::move(handler);
    return true;
  }
  void removeHandler() override { handler_ = nullptr; }
  std::optional<ActiveApplication> activeApplication() const override { return active_; }

  // Brings an application to the front; the handler runs on a later turn of the loop.
  void switchTo(ActiveApplication application) {
    active_ = std::move(application);
    if (handler_) loop_.post([this] { if (handler_) handler_(); });
  }
  bool hasHandler() const { return static_cast<bool>(handler_); }
  bool refuseInstall = false;

 private:
  RunLoop& loop_;
  std::function<void()> handler_;
  std::optional<ActiveApplication> active_;
};

}  // namespace mirovale

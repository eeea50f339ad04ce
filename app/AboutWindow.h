#pragma once
// The about window: the program's name and its version line. On this system it is shown as an
// alert when it is ordered front.

#include <string>

#include "app/AppWindow.h"

namespace mirovale {

class Alerts;

struct TextField {
  std::string stringValue;
};

class AboutWindow : public AppWindow {
 public:
  explicit AboutWindow(Alerts& alerts) : alerts_(alerts) {}

  bool canBecomeKeyWindow() const override { return true; }
  void makeKeyAndOrderFront() override;

  TextField versionTextField;

 private:
  Alerts& alerts_;
};

}  // namespace mirovale

#pragma once
// The main interface: its objects made and connected as loading the interface file connects
// them (the controller, whose creation opens the log and makes the dispatcher; the movie panel;
// the movie view; the about window with its version line; the update checker; the application
// menu), then the controller's panel set-up. Finishing the launch orders the panel front, hands
// over the files opened from outside and tells the controller that launching has finished.
//
// The application menu is played over the line protocol: "#menu about", "#menu support" and
// "#menu help" choose its three items.

#include <memory>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/Controller.h"
#include "app/MyFlashView.h"
#include "app/TransparentWindow.h"

namespace mirovale {

struct Platform;

class MainInterface {
 public:
  static std::unique_ptr<MainInterface> load(Platform& platform, std::shared_ptr<MyFlashView> view,
                                             const Controller::Options& options);
  ~MainInterface();

  // Main thread. Does nothing once the application has terminated (a failed plug-in check).
  void finishLaunching(const std::vector<std::string>& files);
  // A file opened from outside while the program runs.
  void openFile(const std::string& path);
  // The application comes to the front with its panel.
  void activate();
  // "about", "support" or "help"; false for another item.
  bool chooseMenuItem(const std::string& item);

  Controller& controller() { return *controller_; }
  TransparentWindow& window() { return *window_; }
  AboutWindow& aboutWindow() { return *aboutWindow_; }
  MyFlashView& view() { return *view_; }

 private:
  explicit MainInterface(Platform& platform) : platform_(platform) {}

  Platform& platform_;
  std::unique_ptr<Controller> controller_;
  std::unique_ptr<TransparentWindow> window_;
  std::unique_ptr<AboutWindow> aboutWindow_;
  std::shared_ptr<MyFlashView> view_;
};

}  // namespace mirovale

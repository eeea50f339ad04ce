#pragma once
// The keyboard interface: its objects made and connected as loading the interface file connects
// them (the application delegate, whose creation opens the log and makes the `Keyboard`; the
// keyboard panel; the movie view), then the delegate's panel set-up. Finishing the launch orders
// the panel front.

#include <memory>

#include "keyboard/ArgumentDomain.h"
#include "keyboard/KeyboardPanel.h"
#include "keyboard/MiroValeKeyboardAppDelegate.h"

namespace mirovale {

struct Platform;
class MovieView;

class KeyboardInterface {
 public:
  static std::unique_ptr<KeyboardInterface> load(Platform& platform, ArgumentDomain options,
                                                 std::shared_ptr<MovieView> view,
                                                 const MiroValeKeyboardAppDelegate::Options& delegateOptions);
  ~KeyboardInterface();

  // Main thread. Does nothing once the application has terminated (a failed plug-in check).
  void finishLaunching();

  MiroValeKeyboardAppDelegate& delegate() { return *delegate_; }
  KeyboardPanel& window() { return *window_; }

 private:
  KeyboardInterface() = default;

  std::unique_ptr<MiroValeKeyboardAppDelegate> delegate_;
  std::unique_ptr<KeyboardPanel> window_;
};

}  // namespace mirovale

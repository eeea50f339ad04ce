/*
 * Creates the application delegate and the panel, hands the panel and the movie view to the
 * delegate, and only then runs the delegate's awakeFromNib. finishLaunching shows the panel
 * afterwards.
 */
#include "keyboard/KeyboardInterface.h"

#include "platform/Application.h"
#include "platform/Platform.h"

namespace mirovale {

std::unique_ptr<KeyboardInterface> KeyboardInterface::load(
    Platform& platform, ArgumentDomain options, std::shared_ptr<MovieView> view,
    const MiroValeKeyboardAppDelegate::Options& delegateOptions) {
  std::unique_ptr<KeyboardInterface> interface(new KeyboardInterface());
  interface->delegate_ = std::make_unique<MiroValeKeyboardAppDelegate>(platform, std::move(options), delegateOptions);
  // The panel starts with an empty content rectangle.
  interface->window_ = std::make_unique<KeyboardPanel>(*platform.application, Rect{});
  interface->delegate_->window = interface->window_.get();
  interface->delegate_->flashView = std::move(view);
  interface->delegate_->awakeFromNib();
  return interface;
}

KeyboardInterface::~KeyboardInterface() = default;

void KeyboardInterface::finishLaunching() {
  // If the delegate has already terminated the application, the panel is never ordered front.
  if (delegate_->hasTerminated()) return;
  // The panel is visible at launch.
  window_->makeKeyAndOrderFront();
}

}  // namespace mirovale

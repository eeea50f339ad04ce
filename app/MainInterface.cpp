/*
 * Builds and wires the main interface. The controller comes first, so its log and dispatcher
 * exist, then the panel, the about window and the view, each pointed at the controller before
 * awakeFromNib runs the panel set-up. The view's "#menu" command captures this interface by raw
 * pointer, and the destructor clears it together with the view's controller link.
 */
#include "app/MainInterface.h"

#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

std::unique_ptr<MainInterface> MainInterface::load(Platform& platform, std::shared_ptr<MyFlashView> view,
                                                   const Controller::Options& options) {
  std::unique_ptr<MainInterface> interface(new MainInterface(platform));
  interface->controller_ = std::make_unique<Controller>(platform, options);
  Controller& controller = *interface->controller_;

  // The frame stays empty until the panel set-up fits it to the main screen.
  interface->window_ = std::make_unique<TransparentWindow>(*platform.application, Rect{});
  interface->window_->setDelegate(&controller);
  interface->aboutWindow_ = std::make_unique<AboutWindow>(*platform.alerts);
  interface->view_ = std::move(view);
  interface->view_->_controller = &controller;

  controller.flashView = interface->view_;
  controller.window = interface->window_.get();
  controller.aboutWindow = interface->aboutWindow_.get();
  controller.versionTextField = &interface->aboutWindow_->versionTextField;
  controller._updater = platform.softwareUpdater.get();

  MainInterface* self = interface.get();
  interface->view_->setCommand("#menu", [self](const std::string& item) {
    if (!self->chooseMenuItem(item)) LOG_W("No menu item %s", item.c_str());
  });

  controller.awakeFromNib();
  return interface;
}

MainInterface::~MainInterface() {
  if (view_) {
    view_->setCommand("#menu", nullptr);
    view_->_controller = nullptr;
  }
}

void MainInterface::finishLaunching(const std::vector<std::string>& files) {
  // Set when the plug-in check ended the application during load; nothing further is shown or
  // handed over.
  if (controller_->hasTerminated()) return;
  // The panel is visible at launch.
  window_->makeKeyAndOrderFront();
  // Files come after ordering front and before the launch callback, and each is scheduled for its
  // own hand-over.
  for (const auto& file : files) openFile(file);
  controller_->applicationDidFinishLaunching();
}

void MainInterface::openFile(const std::string& path) { controller_->application(*platform_.application, path); }

void MainInterface::activate() { window_->makeKeyAndOrderFront(); }

bool MainInterface::chooseMenuItem(const std::string& item) {
  if (item == "about") controller_->aboutMiroVale();
  else if (item == "support") controller_->miroValeSupport();
  else if (item == "help") controller_->miroValeHelp();
  else return false;
  return true;
}

}  // namespace mirovale

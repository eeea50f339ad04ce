#include "helper/bridge/Helper.h"

#include "helper/bridge/BridgeCommands.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

Helper::Helper(Platform& platform, const std::vector<AreaMaker>& areas) : platform_(platform) {
  flashView_.reset();
  _version.reset();
  _ignoreActivate = false;
  _active = false;

  registerOwnRows();
  for (const AreaMaker& make : areas) areas_.push_back(make(*this));

  setupAppFrontSwitchedHandler();

  localObservers_.push_back(platform_.notifications->addObserver(
      "NSApplicationDidUnhideNotification", [this](const std::string& name) { applicationDidUnhide(name); }));

  LOG_D("bundleId=%s", platform_.bundle.identifier().c_str());

  // The bridge's own commands, last: they announce the program to the remote-control companion.
  areas_.push_back(std::make_unique<BridgeCommands>(*this));
}

Helper::~Helper() {
  // The areas go first: they hold the dispatcher's shared part, and the handlers below call them.
  areas_.clear();
  for (auto token : localObservers_) platform_.notifications->removeObserver(token);
  removeAppFrontSwitchedHandler();
}

void Helper::setFlashView(std::shared_ptr<MovieView> view) { flashView_ = std::move(view); }

}  // namespace mirovale

#include "helper/bridge/Helper.h"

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

  platform_.distributedNotifications->post({"MiroValeRemote", "BramtelMiroVale", {{"Status", "On"}}});
  distributedObservers_.push_back(platform_.distributedNotifications->addObserver(
      "RemoteMiroVale", std::string("BramtelConnect"),
      [this](const DistributedNotification& notification) { remote(notification); }));
}

// Out of line: the fields of incomplete types are destroyed here.
Helper::~Helper() {
  // The areas go first: they hold the dispatcher's shared part, and the handlers below call them.
  areas_.clear();
  for (auto token : localObservers_) platform_.notifications->removeObserver(token);
  for (auto token : distributedObservers_) platform_.distributedNotifications->removeObserver(token);
  removeAppFrontSwitchedHandler();
}

void Helper::setFlashView(std::shared_ptr<MovieView> view) { flashView_ = std::move(view); }

}  // namespace mirovale

#include "helper/bridge/Helper.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/SystemVersion.h"

namespace mirovale {

Helper::Helper(Platform& platform) : platform_(platform) {
  leftRightForLesson_ = true;
  flashView_.reset();
  _version.reset();
  _ignoreActivate = false;
  _cachedPath.reset();
  _loaded = false;
  _active = false;

  // A failed version question counts as 0, a system before 10.7.
  std::uint32_t systemVersion = platform_.systemVersion->gestaltSystemVersion().value_or(0);
  gIsLion = systemVersion >= 0x1070;
  if (gIsLion) LOG_I("Running Lion");

  Size screen;
  auto frames = platform_.screens->screenFrames();
  if (!frames.empty()) screen = frames.front().size();
  LOG_I("Screen size %f x %f", screen.width, screen.height);
  // Fractions of a point are cut off toward zero.
  int width = static_cast<int>(screen.width);
  int height = static_cast<int>(screen.height);

  if (createGLContext()) {
    createMovieMaker(width, height);
    createScreenShot(width, height);
  } else {
    LOG_E("OpenGL context could not be created");
  }

  setupAppFrontSwitchedHandler();

  _screenshotRequest = kRequestNone;
  _screenshotFileType = 4;
  _activateTimer.reset();
  _keyboardTask.reset();
  _savedFilePath = "";
  _keynoteScale = 0;

  localObservers_.push_back(platform_.notifications->addObserver(
      "NSApplicationDidHideNotification", [this](const std::string& name) { applicationDidHide(name); }));
  localObservers_.push_back(platform_.notifications->addObserver(
      "NSApplicationDidUnhideNotification", [this](const std::string& name) { applicationDidUnhide(name); }));

  LOG_D("bundleId=%s", platform_.bundle.identifier().c_str());

  platform_.distributedNotifications->post({"MiroValeRemote", "BramtelMiroVale", {{"Status", "On"}}});
  distributedObservers_.push_back(platform_.distributedNotifications->addObserver(
      "RemoteMiroVale", std::string("BramtelConnect"),
      [this](const DistributedNotification& notification) { remote(notification); }));

  _versionDictionary.clear();
}

Helper::~Helper() {
  if (_activateTimer) platform_.runLoop->cancel(*_activateTimer);
  for (auto token : localObservers_) platform_.notifications->removeObserver(token);
  for (auto token : distributedObservers_) platform_.distributedNotifications->removeObserver(token);
  removeAppFrontSwitchedHandler();
}

void Helper::setFlashView(std::shared_ptr<MovieView> view) { flashView_ = std::move(view); }

bool Helper::notBuilt(const char* function, const char* file, int line) const {
  log::marker("NOT IMPLEMENTED", function, file, line);
  return false;
}

}  // namespace mirovale

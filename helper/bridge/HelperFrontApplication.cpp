// Which application was in front before the panel (the injection target of key requests), and
// the panel's visibility and window level on the movie's request.

#include "helper/bridge/Helper.h"
#include "platform/Application.h"
#include "platform/FrontApplication.h"
#include "platform/KeyPoster.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

// The constructor calls this. If installing fails, it only logs: the dispatcher still runs, but
// the areas never hear of a switch.
void Helper::setupAppFrontSwitchedHandler() {
  if (!platform_.frontApplication->installHandler([this] { appFrontSwitched(); })) {
    LOG_E("Could not install event handler");
  }
}

void Helper::removeAppFrontSwitchedHandler() { platform_.frontApplication->removeHandler(); }

void Helper::appFrontSwitched() {
  auto application = platform_.frontApplication->activeApplication();
  if (!application) return;
  // A switch to this program itself is ignored, so the areas keep the last other application as
  // the target of key requests.
  if (application->bundleIdentifier && *application->bundleIdentifier == platform_.bundle.identifier()) return;
  for (const auto& area : areas_) area->frontApplicationSwitched(application->processIdentifier);
  // Key requests stop going to the movie until activateFlash sets this again.
  _active = false;
  LOG_D("Setting active to NO");
}

bool Helper::showFlash() {
  platform_.application->unhide();
  return true;
}

bool Helper::hideFlash() {
  platform_.application->hide();
  return true;
}

bool Helper::minimise() {
  for (const auto& area : areas_) area->minimised();
  // The next activateFlash call only clears this flag and answers YES, without activating the
  // panel.
  _ignoreActivate = true;
  platform_.application->hide();
  return true;
}

bool Helper::raise() {
  platform_.application->setWindowLevel(WindowLevel::ScreenSaver);
  return true;
}

bool Helper::lower() {
  platform_.application->setWindowLevel(WindowLevel::Normal);
  return true;
}

void Helper::applicationDidUnhide(const std::string&) {
  if (flashView_) flashView_->redisplay();
}

bool Helper::activateFlash() {
  LOG_NOT_TESTED();
  if (_ignoreActivate) {
    LOG_D("Ignore activation");
    _ignoreActivate = false;
    return true;
  }
  LOG_D("Redraw window %s", flashView_ ? "of the movie view" : "(none)");
  // The panel orders itself front as the key window, which activates the application.
  if (flashView_) platform_.application->activate(true);
  _active = true;
  // A failure to bring the panel to the front is only warned of; the answer stays YES, because
  // _active is already set.
  if (!platform_.keyPoster->bringPanelToFront()) LOG_W("Failed to set front process back to this");
  return _active;
}

// After a minimise, this still unhides the panel, but the activation is swallowed once.
void Helper::activateFlashOnTimer() {
  showFlash();
  activateFlash();
}

}  // namespace mirovale

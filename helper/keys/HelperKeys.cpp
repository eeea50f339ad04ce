// Key requests of the movie: typed into the application that was in front before the panel, or
// handed back to the movie while the panel is active; bringing the panel back; starting the
// on-screen keyboard program.

#include "helper/bridge/Helper.h"
#include "helper/keys/Ascii2KeyCodeTable.h"
#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyTyping.h"
#include "helper/keys/KeyboardStart.h"
#include "helper/keys/UnicodeLayoutSearch.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {

std::uint16_t Helper::standardKeyCodeForCharacter(const std::string& text) const {
  return keys::standardKeyCodeForCharacter(text);
}

std::uint16_t Helper::keyCodeForKCharacter(const std::string& text) const {
  return keys::keyCodeForKCharacter(*platform_.keyboardLayout, text);
}

std::uint16_t Helper::keyCodeForKeyboard(std::span<const std::uint8_t> uchr, const std::string& text) const {
  return keys::keyCodeForKeyboard(uchr, text);
}

void Helper::recordInjectionTarget() {
  auto process = platform_.keyPoster->processForPid(_lastPid);
  _lastProcess = process ? std::make_unique<ProcessIdentity>(*process) : nullptr;
}

bool Helper::keyPressed(const MovieValue& value) {
  LOG_NOT_TESTED();
  std::optional<std::string> request;
  if (value) request = decodeXmlText(*value);
  if (_active) {
    LOG_D("Sending key '%s' back", request.value_or("").c_str());
    return sendXMLToFlash(std::string("key"), std::string("Keyboard"), request);
  }
  std::optional<ProcessIdentity> recorded;
  if (_lastProcess && _lastProcess->pid == _lastPid) {
    recorded = *_lastProcess;
  } else {
    recordInjectionTarget();
  }
  return keys::typeKeyRequest(*platform_.keyboardLayout, *platform_.keyPoster, _lastPid, recorded, request);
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
  if (!platform_.keyPoster->bringPanelToFront()) LOG_W("Failed to set front process back to this");
  return _active;
}

bool Helper::keyboard() {
  return keys::startKeyboardProgram(*platform_.childProcesses, platform_.bundle, [this] { return xmlFolder(); },
                                    _keyboardTask);
}

}  // namespace mirovale

namespace mirovale {

void Helper::stopKeyboardTask() {
  if (_keyboardTask) _keyboardTask->terminate();
}

}  // namespace mirovale

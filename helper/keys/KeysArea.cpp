// Key requests of the movie: typed into the application that was in front before the panel, or
// handed back to the movie while the panel is active; starting the on-screen keyboard program.

#include "helper/keys/KeysArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/keys/Ascii2KeyCodeTable.h"
#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyTyping.h"
#include "helper/keys/KeyboardStart.h"
#include "helper/keys/UnicodeLayoutSearch.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {

KeysArea::KeysArea(AreaContext& context) : context_(context), platform_(context.platform()) {
  context.events().add(*this, {
                                  {"keypressed", &KeysArea::keyPressed, EventRow::Argument::Value},
                                  {"keyboard", &KeysArea::keyboard},
                              });
}

// Out of line: the fields of incomplete types are destroyed here.
KeysArea::~KeysArea() = default;

std::uint16_t KeysArea::standardKeyCodeForCharacter(const std::string& text) const {
  return keys::standardKeyCodeForCharacter(text);
}

std::uint16_t KeysArea::keyCodeForKCharacter(const std::string& text) const {
  return keys::keyCodeForKCharacter(*platform_.keyboardLayout, text);
}

std::uint16_t KeysArea::keyCodeForKeyboard(std::span<const std::uint8_t> uchr, const std::string& text) const {
  return keys::keyCodeForKeyboard(uchr, text);
}

void KeysArea::recordInjectionTarget() {
  auto process = platform_.keyPoster->processForPid(_lastPid);
  _lastProcess = process ? std::make_unique<ProcessIdentity>(*process) : nullptr;
}

void KeysArea::frontApplicationSwitched(std::int32_t pid) {
  _lastPid = pid;
  recordInjectionTarget();
}

bool KeysArea::keyPressed(const MovieValue& value) {
  LOG_NOT_TESTED();
  std::optional<std::string> request;
  if (value) request = decodeXmlText(*value);
  if (context_.isActive()) {
    LOG_D("Sending key '%s' back", request.value_or("").c_str());
    return context_.sendXMLToFlash(std::string("key"), std::string("Keyboard"), request);
  }
  std::optional<ProcessIdentity> recorded;
  if (_lastProcess && _lastProcess->pid == _lastPid) {
    recorded = *_lastProcess;
  } else {
    recordInjectionTarget();
  }
  return keys::typeKeyRequest(*platform_.keyboardLayout, *platform_.keyPoster, _lastPid, recorded, request);
}

bool KeysArea::keyboard() {
  return keys::startKeyboardProgram(*platform_.childProcesses, platform_.bundle, [] { return xmlFolder(); },
                                    _keyboardTask);
}

void KeysArea::quitting() { stopKeyboardTask(); }

void KeysArea::stopKeyboardTask() {
  if (_keyboardTask) _keyboardTask->terminate();
}

}  // namespace mirovale

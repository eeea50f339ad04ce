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
#include "platform/ChildProcess.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Xml.h"

#include <string.h>

#include <csignal>

namespace mirovale {

namespace {

// How long after the keyboard program ended well the area looks whether it restarted itself: the
// restart tool asks it to end, which it does well, and starts it again within its poll interval
// (0.1 s) of that end. Shorter could take a restart on a loaded machine for an end (a W line in
// error); longer only delays the W line for a keyboard that was closed.
constexpr double kRestartLookSeconds = 2.0;

// How a child ended, for the log: its exit status, or the signal that ended it.
std::string describeEnd(std::optional<int> status) {
  if (!status || *status < 0) return "its status is unknown";
  int signal = *status - 128;
  if (signal > 0 && signal < NSIG) {
    const char* name = sigabbrev_np(signal);
    return "ended by signal " + (name ? std::string("SIG") + name : std::to_string(signal));
  }
  return "exit status " + std::to_string(*status);
}

// The keyboard program ended without being asked to by this program; restarted, it carries on.
void logKeyboardEnd(std::optional<int> status, bool restarted) {
  if (restarted) LOG_I("The keyboard program restarted itself");
  else LOG_W("The keyboard program ended on its own (%s)", describeEnd(status).c_str());
}

}  // namespace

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
  lastProcess_ = process ? std::make_unique<ProcessIdentity>(*process) : nullptr;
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
  if (lastProcess_ && lastProcess_->pid == _lastPid) {
    recorded = *lastProcess_;
  } else {
    recordInjectionTarget();
  }
  return keys::typeKeyRequest(*platform_.keyboardLayout, *platform_.keyPoster, _lastPid, recorded, request);
}

bool KeysArea::keyboard() {
  if (!keys::startKeyboardProgram(*platform_.childProcesses, platform_.bundle, [] { return xmlFolder(); },
                                  _keyboardTask)) {
    return false;
  }
  keyboardEndAsked_ = false;
  // The keyboard program chooses its panel as this program did, from the same environment.
  if (platform_.isSimulated("application")) {
    LOG_W("The keyboard program has no display to show on: it runs unseen until MiroVale quits");
  }
  _keyboardTask->whenEnded(*platform_.runLoop, [this] { keyboardEnded(); });
  return true;
}

void KeysArea::keyboardEnded() {
  auto status = _keyboardTask->terminationStatus();  // reaps it
  if (keyboardEndAsked_) return;
  if (status != 0) {
    logKeyboardEnd(status, false);
    return;
  }
  // The look holds only the process: the area may be gone by then.
  platform_.runLoop->schedule(kRestartLookSeconds, [task = std::weak_ptr(_keyboardTask)] {
    auto keyboard = task.lock();
    logKeyboardEnd(0, keyboard && keyboard->isRunning());
  });
}

void KeysArea::quitting() { stopKeyboardTask(); }

void KeysArea::stopKeyboardTask() {
  if (!_keyboardTask) return;
  keyboardEndAsked_ = true;
  _keyboardTask->terminate();
}

}  // namespace mirovale

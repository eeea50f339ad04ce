/*
 * Routes the keyboard movie's calls. flashView reads the event text through Serializer, lowercases
 * the event name and runs the matching row of kEventTable. While the main program is in front, a
 * key request goes back to the movie through sendXMLToFlash. Otherwise it is typed into the last
 * recorded front application through a PanelKeyPoster. appFrontSwitched keeps _active, _lastPid
 * and lastProcess_ current from a handler that setFlashView installs and the destructor removes.
 */
#include "keyboard/Keyboard.h"

#include <array>
#include <string_view>

#include "helper/keys/Ascii2KeyCodeTable.h"
#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyTyping.h"
#include "helper/keys/UnicodeLayoutSearch.h"
#include "helper/movie/FlashSetValue.h"
#include "helper/movie/Serializer.h"
#include "keyboard/ArgumentDomain.h"
#include "keyboard/KeyboardSettings.h"
#include "platform/Application.h"
#include "platform/ChildProcess.h"
#include "platform/FrontApplication.h"
#include "platform/KeyboardLayout.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

using MovieValue = std::optional<std::string>;

// The keyboard movie's events, matched in lower case; any other event does nothing.
struct KeyboardEventRow {
  std::string_view name;
  bool (*run)(Keyboard& keyboard, const MovieValue& value);
};

// Row names must be lowercase because flashView compares them with the lowercased event name; the
// first match runs and its result is ignored.
constexpr std::array<KeyboardEventRow, 4> kEventTable{{
    {"closekeyboard", [](Keyboard& k, const MovieValue&) { return k.closeKeyboard(); }},
    {"keypressed", [](Keyboard& k, const MovieValue& value) { return k.keyPressed(value); }},
    // The restart runs whatever the change answered.
    {"language",
     [](Keyboard& k, const MovieValue& value) {
       k.changeLanguage(value);
       return k.restart();
     }},
    {"restart", [](Keyboard& k, const MovieValue&) { return k.restart(); }},
}};

// Key posting for the keyboard program: bringing "this program" back to the front raises its
// panel, which never takes the keyboard focus, so the typed-into application keeps it.
class PanelKeyPoster : public KeyPoster {
 public:
  PanelKeyPoster(KeyPoster& poster, Application& application) : poster_(poster), application_(application) {}
  std::optional<ProcessIdentity> processForPid(pid_t pid) const override { return poster_.processForPid(pid); }
  bool bringToFront(const ProcessIdentity& process) override { return poster_.bringToFront(process); }
  // This is the one call not forwarded to the wrapped poster: raising the panel activates this
  // program instead.
  bool bringPanelToFront() override {
    application_.activate(true);
    return true;
  }
  bool postKey(std::uint16_t keyCode, bool keyDown, std::uint64_t modifiers) override {
    return poster_.postKey(keyCode, keyDown, modifiers);
  }

 private:
  KeyPoster& poster_;
  Application& application_;
};

}  // namespace

// A missing "settings" or "restart" option leaves that field empty, and restart then answers false
// without launching anything.
Keyboard::Keyboard(Platform& platform, const ArgumentDomain& options)
    : platform_(platform),
      settingsFolder_(options.stringForKey("settings")),
      restartTool_(options.stringForKey("restart")) {}

// Removes the handler installed by setFlashView, whose callback captures this object.
Keyboard::~Keyboard() { platform_.frontApplication->removeHandler(); }

void Keyboard::setFlashView(std::shared_ptr<MovieView> view) {
  setupAppFrontSwitchedHandler();
  flashView_ = std::move(view);
}

std::string Keyboard::flashView(MovieView&, const std::string& functionName, std::vector<std::string> arguments) {
  if (functionName.empty()) {
    LOG_W("Invalid function call");
    return "";
  }
  // Only the event function, matched without regard to case, is handled, and only its first
  // argument is read; it is moved so the plain-event reader can build the value in its memory.
  if (arguments.empty() || asciiLowerCase(functionName) != kEventFunction) return "";
  auto event = Serializer::readArgumentsFromXML(std::move(arguments.front()));
  if (!event || !event->eventName()) return "";
  std::string name = asciiLowerCase(*event->eventName());
  for (const auto& row : kEventTable) {
    if (row.name == name) {
      row.run(*this, event->value());
      break;
    }
  }
  return "";
}

bool Keyboard::netscapeView(MovieView&, const std::string&, int) { return true; }

bool Keyboard::sendXMLToFlash(const std::optional<std::string>& eventName, const std::optional<std::string>& element,
                              const std::optional<std::string>& value) {
  FlashSetValue event;
  event.setEventName(eventName);
  event.setElement(element);
  event.setValue(value);
  // Without a view the event is dropped, yet the answer is still true.
  if (flashView_) flashView_->invokeFunction(kCallback, event.toString());
  return true;
}

bool Keyboard::keyPressed(const std::optional<std::string>& value) {
  std::optional<std::string> request;
  // The value arrives as escaped XML text and is decoded once, both for the echo and for typing.
  if (value) request = decodeXmlText(*value);
  if (_active) return sendXMLToFlash(std::string("KeySend"), std::string("Key"), request);
  std::optional<ProcessIdentity> recorded;
  // The recorded identity is passed on only if it belongs to the same pid as _lastPid; otherwise
  // the typing gets no identity for the target.
  if (lastProcess_ && lastProcess_->pid == _lastPid) recorded = lastProcess_;
  PanelKeyPoster poster(*platform_.keyPoster, *platform_.application);
  return keys::typeKeyRequest(*platform_.keyboardLayout, poster, _lastPid, recorded, request,
                              {.debugLines = false, .keyUpFailure = "Unable to create keyboard event"});
}

bool Keyboard::changeLanguage(const std::optional<std::string>& value) {
  if (!value) {
    LOG_W("No language");
    return false;
  }
  return keyboard::storeLanguage(settingsFolder_, decodeXmlText(*value));
}

bool Keyboard::restart() {
  if (!restartTool_) return false;
  ChildProcessRequest request;
  request.launchPath = *restartTool_;
  // The tool's only argument is the keyboard program's own bundle path.
  request.arguments = {platform_.bundle.bundlePath()};
  std::string error;
  // Nobody waits for the tool: the launcher reaps it once it has ended.
  if (!platform_.childProcesses->launch(request, &error)) {
    LOG_W("Unable to start the restart tool %s: %s", restartTool_->c_str(), error.c_str());
    return false;
  }
  return true;
}

bool Keyboard::closeKeyboard() {
  platform_.application->terminate();
  return true;
}

void Keyboard::setupAppFrontSwitchedHandler() {
  // A failed install is only logged; _active stays false and _lastPid stays 0 until a switch is
  // seen.
  if (!platform_.frontApplication->installHandler([this] { appFrontSwitched(); })) {
    LOG_E("Could not install event handler");
  }
}

void Keyboard::appFrontSwitched() {
  auto application = platform_.frontApplication->activeApplication();
  // With no front application known, the state is left as it was.
  if (!application) return;
  const auto& identifier = application->bundleIdentifier;
  // While the main program is in front, the previous target is kept, so keys go back to the movie
  // without losing it.
  if (identifier && *identifier == kMainProgramIdentifier) {
    _active = true;
    return;
  }
  // The keyboard's own activation (a click on its panel) leaves the target as it was.
  if (identifier && *identifier == platform_.bundle.identifier()) return;
  // Any other application becomes the injection target. Its identity is taken now, so a pid later
  // given to another process no longer matches.
  _lastPid = application->processIdentifier;
  lastProcess_ = platform_.keyPoster->processForPid(_lastPid);
  _active = false;
}

std::uint16_t Keyboard::standardKeyCodeForCharacter(const std::string& text) const {
  return keys::standardKeyCodeForCharacter(text);
}

std::uint16_t Keyboard::keyCodeForKCharacter(const std::string& text) const {
  return keys::keyCodeForKCharacter(*platform_.keyboardLayout, text);
}

std::uint16_t Keyboard::keyCodeForKeyboard(std::span<const std::uint8_t> uchr, const std::string& text) const {
  return keys::keyCodeForKeyboard(uchr, text);
}

}  // namespace mirovale

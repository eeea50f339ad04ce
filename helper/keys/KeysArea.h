#pragma once
// The keys area: key requests of the movie typed into the application that was in front before
// the panel (the injection target), or handed back to the movie while the panel is active, and
// the on-screen keyboard program: its start, and its end collected as soon as it comes. Main
// thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "helper/bridge/Area.h"
#include "helper/bridge/EventTable.h"

namespace mirovale {

class AreaContext;
class ChildProcess;
struct Platform;
struct ProcessIdentity;

class KeysArea : public Area {
 public:
  // Registers "keypressed" and "keyboard".
  explicit KeysArea(AreaContext& context);
  ~KeysArea() override;
  KeysArea(const KeysArea&) = delete;
  KeysArea& operator=(const KeysArea&) = delete;

  // The value is the movie's XML text; it is decoded once before use.
  bool keyPressed(const MovieValue& value);
  // Starts the keyboard program unless one runs. Without a display (this program's panel is
  // simulated, and so is the keyboard's) it still starts, with one W line, as it runs unseen.
  bool keyboard();
  // Key codes of the text (plain, decoded): its standard key name's code or 0; its first
  // character's key in the current KCHR tables or in Unicode layout data; 0xFFFF for no key.
  std::uint16_t standardKeyCodeForCharacter(const std::string& text) const;
  std::uint16_t keyCodeForKCharacter(const std::string& text) const;
  std::uint16_t keyCodeForKeyboard(std::span<const std::uint8_t> uchr, const std::string& text) const;
  // Records which process `_lastPid` names now, so that a key for a later process given the same
  // id is refused. Called for each new injection target, else by the first key typed into it.
  void recordInjectionTarget();
  int lastPid() const { return _lastPid; }

  // The new front application is the injection target.
  void frontApplicationSwitched(std::int32_t pid) override;
  // Asks the keyboard program to end when one was started (`_keyboardTask`).
  void quitting() override;

 private:
  void stopKeyboardTask();
  // The keyboard child has ended: reaped at once; one W line unless this program asked for the
  // end or the keyboard restarted itself.
  void keyboardEnded();

  AreaContext& context_;
  Platform& platform_;
  // The injection target and the keyboard program.
  std::int32_t _lastPid = 0;
  std::unique_ptr<ProcessIdentity> lastProcess_;
  std::shared_ptr<ChildProcess> _keyboardTask;
  // Whether this program asked the keyboard to end (quit).
  bool keyboardEndAsked_ = false;
};

}  // namespace mirovale

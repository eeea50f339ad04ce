/*
 * Keeps a map from pid to start time, stamped from a counter, and appends front and key events to
 * one list. bringToFront accepts a process only while its pid and start time still match the map;
 * the fail flags make the call return false without recording anything.
 */
#include "platform/sim/SimKeyPoster.h"


namespace mirovale {

SimKeyPoster::SimKeyPoster() { addProcess(selfPid()); }

std::optional<ProcessIdentity> SimKeyPoster::processForPid(pid_t pid) const {
  auto it = processes_.find(pid);
  if (pid <= 0 || it == processes_.end()) return std::nullopt;
  return ProcessIdentity{pid, it->second};
}

bool SimKeyPoster::bringToFront(const ProcessIdentity& process) {
  // An identity taken before removeProcess, or before addProcess restarted the pid with a new
  // start time, no longer matches.
  if (processForPid(process.pid) != process) return false;
  if (process.pid == selfPid() && failPanelFront_) return false;
  front_ = process.pid;
  events_.push_back(frontEvent(process.pid));
  return true;
}

bool SimKeyPoster::bringPanelToFront() {
  auto self = processForPid(selfPid());
  return self && bringToFront(*self);
}

bool SimKeyPoster::postKey(std::uint16_t keyCode, bool keyDown, std::uint64_t modifiers) {
  // Key codes above 127 are refused before any fail flag is looked at.
  if (keyCode > 127) return false;
  if (failKeyPost_ || (failKeyUp_ && !keyDown)) return false;
  events_.push_back(keyEvent(keyCode, keyDown, modifiers));
  return true;
}

// The first stamp is 2, so every start time differs from any earlier one.
void SimKeyPoster::addProcess(pid_t pid) { processes_[pid] = ++clock_; }

void SimKeyPoster::removeProcess(pid_t pid) { processes_.erase(pid); }

std::vector<SimKeyPoster::Event> SimKeyPoster::keys() const {
  std::vector<Event> keys;
  for (const auto& e : events_)
    if (e.kind == Event::key) keys.push_back(e);
  return keys;
}

}  // namespace mirovale

#pragma once
// Records the front switches and key events it is asked for, over a scripted set of processes.
// This program is the process selfPid(); tests add the other applications, end them, or give an
// id to a new process.

#include <map>
#include <string>
#include <vector>

#include "platform/KeyPoster.h"

namespace mirovale {

class SimKeyPoster : public KeyPoster {
 public:
  struct Event {
    enum Kind { front, key } kind;
    pid_t pid = 0;              // front: the process brought to the front
    std::uint16_t keyCode = 0;  // key: the posted key
    bool keyDown = false;
    std::uint64_t modifiers = 0;
    bool operator==(const Event&) const = default;
  };
  static Event frontEvent(pid_t pid) { return {Event::front, pid}; }
  static Event keyEvent(std::uint16_t code, bool down, std::uint64_t modifiers = 0) {
    return {Event::key, 0, code, down, modifiers};
  }

  SimKeyPoster();

  std::optional<ProcessIdentity> processForPid(pid_t pid) const override;
  bool bringToFront(const ProcessIdentity& process) override;
  bool bringPanelToFront() override;
  bool postKey(std::uint16_t keyCode, bool keyDown, std::uint64_t modifiers) override;

  static constexpr pid_t selfPid() { return 100; }
  // An application with a window; started again when the id is in use (a new start time).
  void addProcess(pid_t pid);
  void removeProcess(pid_t pid);
  // The process in front (selfPid() for the panel).
  pid_t frontPid() const { return front_; }
  const std::vector<Event>& events() const { return events_; }
  // Only the posted keys, in order.
  std::vector<Event> keys() const;
  void clear() { events_.clear(); }
  // Makes the panel or the posting fail from now on.
  void failPanelFront(bool fail) { failPanelFront_ = fail; }
  void failKeyPost(bool fail) { failKeyPost_ = fail; }
  // Makes only the key-up events fail from now on.
  void failKeyUp(bool fail) { failKeyUp_ = fail; }

 private:
  std::map<pid_t, std::uint64_t> processes_;  // pid -> start time
  std::uint64_t clock_ = 1;
  pid_t front_ = selfPid();
  std::vector<Event> events_;
  bool failPanelFront_ = false;
  bool failKeyPost_ = false;
  bool failKeyUp_ = false;
};

}  // namespace mirovale

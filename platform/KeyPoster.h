#pragma once
// Typing keys into the application in front: bringing an application or this program's panel to
// the front, and posting key events to whatever is in front. Key codes are the system's virtual
// key codes.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace mirovale {

// A running process, told apart from a later process that is given the same id.
struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t startTime = 0;  // in the system's clock ticks since boot
  bool operator==(const ProcessIdentity&) const = default;
};

// Modifier flags of a posted key, as the system's keyboard events carry them.
enum KeyModifierFlags : std::uint64_t {
  kKeyModifierShift = 1u << 17,
  kKeyModifierControl = 1u << 18,
  kKeyModifierOption = 1u << 19,
  kKeyModifierCommand = 1u << 20,
};

class KeyPoster {
 public:
  virtual ~KeyPoster() = default;

  // The process with that id now; nothing when there is none (an id of 0 or less never names one).
  virtual std::optional<ProcessIdentity> processForPid(pid_t pid) const = 0;
  // Raises and focuses a window of that process. False when the process has ended, its id now
  // belongs to another process, or it has no window that can take the focus.
  virtual bool bringToFront(const ProcessIdentity& process) = 0;
  // Raises and focuses this program's panel.
  virtual bool bringPanelToFront() = 0;
  // Posts one key-down or key-up event, with the modifier keys of `modifiers` held around it, to
  // whatever is in front. False for a key code that no key has: the caller says so in its own
  // words.
  virtual bool postKey(std::uint16_t keyCode, bool keyDown, std::uint64_t modifiers) = 0;
};

}  // namespace mirovale

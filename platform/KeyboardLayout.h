#pragma once
// The current keyboard layout, as the key-code resolution needs it: the layout's kind, its
// Unicode layout data ('uchr' form), its language code, the keyboard character table resources
// (KCHR form) of the current script, and a snapshot of which keys are down.
//
// Key codes here are the system's virtual key codes (0 to 127), never a backing's own codes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirovale {

// Kinds of layout: with both forms of data, with KCHR tables only, with Unicode data only.
enum class KeyboardLayoutKind : int { kchrAndUchr = 0, kchr = 1, uchr = 2 };

// The current layout. Each property can fail on its own, as the system's properties do.
struct CurrentKeyboardLayout {
  std::optional<KeyboardLayoutKind> kind;
  // The layout data in the 'uchr' form, in this processor's byte order.
  std::optional<std::vector<std::uint8_t>> uchrData;
  // A language code such as "en", "de" or "fr_CA"; nothing when the layout has none.
  std::optional<std::string> languageCode;
};

// A KCHR keyboard resource: its name (at most 255 bytes) and its data.
struct KchrResource {
  std::string name;
  std::vector<std::uint8_t> data;
};

// 128 key states, key code k down when bit (k mod 8) of byte (k div 8) is set.
using KeyMap = std::array<std::uint8_t, 16>;

class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;

  // Nothing when there is no current layout.
  virtual std::optional<CurrentKeyboardLayout> currentLayout() const = 0;
  // The id of the current script's keyboard resource.
  virtual std::int16_t scriptKeyboardId() const = 0;
  // The KCHR resource with that id; nothing when there is none.
  virtual std::optional<KchrResource> kchrResource(std::int16_t id) const = 0;
  // The current script's KCHR data; nothing when there is none.
  virtual std::optional<std::vector<std::uint8_t>> kchrCache() const = 0;
  // Which keys are down now; nothing when the keys cannot be read.
  virtual std::optional<KeyMap> keyMap() const = 0;
};

}  // namespace mirovale

#pragma once
// The X server's current keymap, read through xkbcommon: X key codes by XKB key name, what a key
// produces in the four layout states of the active group, and the active group's name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace mirovale {

class XkbKeymap {
 public:
  // Reads the keymap of the display's core keyboard; nothing, with the reason, when the display
  // has no XKB extension or the keymap cannot be read.
  static std::unique_ptr<XkbKeymap> read(_XDisplay* display, std::string* reason);
  ~XkbKeymap();
  XkbKeymap(const XkbKeymap&) = delete;
  XkbKeymap& operator=(const XkbKeymap&) = delete;

  // The X key code of the key with that XKB name ("AC01"); nothing when the keymap has none.
  std::optional<std::uint32_t> keyCodeForName(const char* name) const;
  // The character the key produces in a layout state (LayoutData.h) of the active group; 0 when it
  // produces none (a dead key, a function key, a modifier).
  char32_t output(std::uint32_t keyCode, int layoutState) const;
  // The active group's name, such as "English (US)" or "German".
  std::optional<std::string> groupName() const;

 private:
  XkbKeymap(xkb_context* context, xkb_keymap* keymap, xkb_state* state);
  xkb_context* context_;
  xkb_keymap* keymap_;
  xkb_state* probe_;  // a state of our own, set to each layout state in turn
  std::uint32_t group_ = 0;
  std::uint32_t shiftMask_ = 0;
  std::uint32_t level3Mask_ = 0;
};

}  // namespace mirovale

#pragma once
// The X server's current keyboard layout as layout data: for each virtual key code the X key at
// its position, and what that key produces unshifted, with Shift, on the third level and with
// Shift on the third level in the active group. Served in the Unicode form (the layout's kind)
// and as KCHR tables for the table functions. Read again for every question, so a change of
// layout counts from the next key.

#include <memory>
#include <string>

#include "platform/KeyboardLayout.h"
#include "platform/LayoutData.h"

namespace mirovale {

class X11Connection;
class XkbKeymap;

class XkbKeyboardLayout : public KeyboardLayout {
 public:
  // Nothing, with the reason, when there is no display or it has no XKB keymap.
  static std::unique_ptr<XkbKeyboardLayout> create(std::string* reason);
  ~XkbKeyboardLayout() override;

  std::optional<CurrentKeyboardLayout> currentLayout() const override;
  std::int16_t scriptKeyboardId() const override;
  std::optional<KchrResource> kchrResource(std::int16_t id) const override;
  std::optional<std::vector<std::uint8_t>> kchrCache() const override;
  std::optional<KeyMap> keyMap() const override;

 private:
  explicit XkbKeyboardLayout(std::unique_ptr<X11Connection> connection);
  std::unique_ptr<XkbKeymap> readKeymap() const;
  static KeyOutputs outputsOf(const XkbKeymap& keymap);
  static std::int16_t idOf(const std::vector<std::uint8_t>& kchr);

  std::unique_ptr<X11Connection> connection_;
};

}  // namespace mirovale

#pragma once
// Keyboard layouts built in code: a US layout and a German layout (Unicode data with KCHR tables
// beside it, as the X11 backing serves them) and a layout with KCHR tables only. Tests change the
// current layout, make single properties fail and press keys.

#include <map>

#include "platform/KeyboardLayout.h"
#include "platform/LayoutData.h"

namespace mirovale {

class SimKeyboardLayout : public KeyboardLayout {
 public:
  struct Fixture {
    std::optional<CurrentKeyboardLayout> current;
    std::int16_t scriptKeyboardId = 0;
    std::map<std::int16_t, KchrResource> kchrResources;
    std::optional<std::vector<std::uint8_t>> kchrCache;
  };

  static KeyOutputs usKeyOutputs();
  static KeyOutputs germanKeyOutputs();
  static Fixture usLayout();
  static Fixture germanLayout();
  static Fixture kchrLayout();

  explicit SimKeyboardLayout(Fixture fixture = usLayout()) : fixture_(std::move(fixture)) {}

  std::optional<CurrentKeyboardLayout> currentLayout() const override { return fixture_.current; }
  std::int16_t scriptKeyboardId() const override { return fixture_.scriptKeyboardId; }
  std::optional<KchrResource> kchrResource(std::int16_t id) const override;
  std::optional<std::vector<std::uint8_t>> kchrCache() const override { return fixture_.kchrCache; }
  std::optional<KeyMap> keyMap() const override { return keyMap_; }

  // The layout the next questions are answered from; change its parts to make them fail.
  Fixture& fixture() { return fixture_; }
  void set(Fixture fixture) { fixture_ = std::move(fixture); }
  // Marks exactly these key codes down; nothing makes the key map unreadable.
  void setKeysDown(std::initializer_list<int> keyCodes);
  void setKeyMap(std::optional<KeyMap> keys) { keyMap_ = keys; }

 private:
  Fixture fixture_;
  std::optional<KeyMap> keyMap_ = KeyMap{};
};

}  // namespace mirovale

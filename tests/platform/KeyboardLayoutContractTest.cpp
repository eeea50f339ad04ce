// What every keyboard layout promises, run on the layouts built in code and on the X keymap of a
// private Xvfb server whose layout setxkbmap sets.

#include <gtest/gtest.h>

#include <memory>

#include "platform/LayoutData.h"
#include "platform/linux/Spawn.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "support/BackingName.h"
#include "support/Desktop.h"

namespace mirovale {
namespace {

// Drives the simulated layout directly: a switch takes effect at once, and any name other than
// "de" selects the US layout.
class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  bool start(std::string*) { return true; }
  KeyboardLayout& layout() { return layout_; }
  bool use(const std::string& name) {
    layout_.set(name == "de" ? SimKeyboardLayout::germanLayout() : SimKeyboardLayout::usLayout());
    return true;
  }
  // Marks the keys down, the others up.
  bool hold(std::initializer_list<int> keyCodes) {
    // The whole set of keys is replaced, so keys held by an earlier call are up again.
    layout_.setKeysDown(keyCodes);
    return true;
  }

 private:
  SimKeyboardLayout layout_;
};

// Uses the real keymap of a private Xvfb desktop with no window manager: setxkbmap changes the
// layout, and keys are held by posting key-down events through XTest.
class XkbDriver {
 public:
  static constexpr const char* kName = "Xvfb";
  ~XkbDriver() {
    // The layout and then the poster are released explicitly; desktop_, as the first-declared
    // member, is destroyed last, so the display outlives both.
    layout_.reset();
    poster_.reset();
  }
  bool start(std::string* why) {
    desktop_ = std::make_unique<test::Desktop>(test::Desktop::Manager::none);
    if (!desktop_->available()) {
      *why = desktop_->why();
      return false;
    }
    // Checking for the tool here lets SetUp skip with a reason instead of every use() call failing
    // later.
    if (!findOnPath("setxkbmap")) {
      *why = "setxkbmap is not installed";
      return false;
    }
    layout_ = XkbKeyboardLayout::create(why);
    poster_ = XTestKeyPoster::create(why);
    return layout_ && poster_;
  }
  KeyboardLayout& layout() { return *layout_; }
  bool use(const std::string& name) {
    std::string error;
    // Only an exit status of 0 counts as success; the error text is collected but not reported.
    auto status = runProgram({*findOnPath("setxkbmap"), "-display", desktop_->display(), name}, nullptr, &error);
    return status == 0;
  }
  bool hold(std::initializer_list<int> keyCodes) {
    // Keys held by the previous call are released first; if a press is refused, the keys pressed
    // so far stay in held_, so the next call still releases them.
    for (int code : held_) poster_->postKey(static_cast<std::uint16_t>(code), false, 0);
    held_.clear();
    for (int code : keyCodes) {
      if (!poster_->postKey(static_cast<std::uint16_t>(code), true, 0)) return false;
      held_.push_back(code);
    }
    return true;
  }

 private:
  std::unique_ptr<test::Desktop> desktop_;
  std::unique_ptr<XkbKeyboardLayout> layout_;
  std::unique_ptr<XTestKeyPoster> poster_;
  std::vector<int> held_;
};

template <typename Driver>
class KeyboardLayoutContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A backing that cannot start skips the test with its reason, rather than failing it.
    if (!driver.start(&why)) GTEST_SKIP() << "keyboard layout not available: " << why;
  }
  KeyboardLayout& layout() { return driver.layout(); }
  Driver driver;
};

using Backings = ::testing::Types<SimDriver, XkbDriver>;
TYPED_TEST_SUITE(KeyboardLayoutContract, Backings, test::BackingName);

// The character a KCHR table gives for a key: after the version and the table of 256 modifier
// combinations, the count of tables, then the tables of 128 keys in layout-state order.
int kchrCharacter(const std::vector<std::uint8_t>& kchr, int state, int keyCode) {
  // For example, with 128 keys per table, state 2 and key 6 give byte 2 + 256 + 2 + 256 + 6 = 522.
  // A short table yields -1, which matches no character, instead of a read past its end. The table
  // holds single bytes, so only characters with codes below 256 can match.
  std::size_t at = 2 + 256 + 2 + static_cast<std::size_t>(state) * kLayoutKeys + static_cast<std::size_t>(keyCode);
  return at < kchr.size() ? kchr[at] : -1;
}

TYPED_TEST(KeyboardLayoutContract, KeysGiveTheLayoutsCharactersInEachForm) {
  struct Key {
    int keyCode;
    int state;
    char32_t character;
  };
  struct Case {
    const char* layout;
    const char* language;
    std::vector<Key> keys;
  };
  // US and German differ on keys 6 and 16 (z and y change places) and on shifted 19; the German
  // rows also cover characters outside ASCII and a third-level character.
  const Case cases[] = {
      {"us",
       "en",
       {{0, kStatePlain, U'a'}, {0, kStateShift, U'A'}, {6, kStatePlain, U'z'}, {16, kStatePlain, U'y'},
        {18, kStateShift, U'!'}, {19, kStateShift, U'@'}, {36, kStatePlain, U'\r'}, {49, kStatePlain, U' '}}},
      {"de",
       "de",
       {{0, kStatePlain, U'a'}, {6, kStatePlain, U'y'}, {16, kStatePlain, U'z'}, {16, kStateShift, U'Z'},
        {19, kStateShift, U'"'}, {41, kStatePlain, U'ö'}, {27, kStatePlain, U'ß'}, {12, kStateLevel3, U'@'}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(this->driver.use(c.layout)) << c.layout;
    auto current = this->layout().currentLayout();
    ASSERT_TRUE(current) << c.layout;
    EXPECT_EQ(current->kind, KeyboardLayoutKind::uchr) << c.layout;
    ASSERT_TRUE(current->uchrData) << c.layout;
    EXPECT_FALSE(current->uchrData->empty()) << c.layout;
    EXPECT_EQ(current->languageCode, c.language) << c.layout;

    // The cache is read after each switch, so it must already reflect the layout that was just
    // set.
    auto kchr = this->layout().kchrCache();
    ASSERT_TRUE(kchr) << c.layout;
    for (const auto& k : c.keys) {
      EXPECT_EQ(kchrCharacter(*kchr, k.state, k.keyCode), static_cast<int>(k.character))
          << c.layout << ": key " << k.keyCode << " in state " << k.state;
    }
    // The current script's resource is the table the cache holds.
    auto resource = this->layout().kchrResource(this->layout().scriptKeyboardId());
    ASSERT_TRUE(resource) << c.layout;
    EXPECT_EQ(resource->data, *kchr) << c.layout;
    EXPECT_FALSE(resource->name.empty()) << c.layout;
    EXPECT_LE(resource->name.size(), 255u) << c.layout;
  }
}

TYPED_TEST(KeyboardLayoutContract, AnotherLayoutHasAnotherScriptKeyboard) {
  ASSERT_TRUE(this->driver.use("us"));
  std::int16_t us = this->layout().scriptKeyboardId();
  ASSERT_TRUE(this->driver.use("de"));
  std::int16_t german = this->layout().scriptKeyboardId();
  EXPECT_NE(german, us);
  // After the switch, the id of the US layout no longer yields a resource, and returning to US
  // must give back that same id.
  EXPECT_FALSE(this->layout().kchrResource(us)) << "the old layout's resource is gone";
  ASSERT_TRUE(this->driver.use("us"));
  EXPECT_EQ(this->layout().scriptKeyboardId(), us) << "the same layout, the same id";
}

TYPED_TEST(KeyboardLayoutContract, TheKeyMapShowsTheKeysDown) {
  ASSERT_TRUE(this->driver.use("us"));
  // Key codes are packed eight to a byte, least significant bit first: key 56 is bit 0 of byte 7,
  // and key 126 is bit 6 of byte 15.
  auto isDown = [](const KeyMap& keys, int code) { return (keys[code / 8] >> (code % 8)) & 1; };
  struct Case {
    std::initializer_list<int> down;
  };
  // The cases begin and end with no keys held, so the last case checks that hold() released the
  // three keys of the case before it.
  const Case cases[] = {{{}}, {{0}}, {{56, 6}}, {{126, 36, 49}}, {{}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(this->driver.hold(c.down));
    auto keys = this->layout().keyMap();
    ASSERT_TRUE(keys);
    for (int code = 0; code < kLayoutKeys; ++code) {
      // Every key code is checked, so an extra key reported as down fails just as a missing one
      // does.
      bool expected = std::find(c.down.begin(), c.down.end(), code) != c.down.end();
      EXPECT_EQ(isDown(*keys, code), expected) << "key " << code << " of " << c.down.size() << " held";
    }
  }
}

}  // namespace
}  // namespace mirovale

#include <gtest/gtest.h>

#include <functional>

#include "helper/keys/KeyNames.h"
#include "helper/keys/KeyTyping.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimKeyPoster.h"
#include "support/LogCapture.h"

namespace mirovale::keys {
namespace {

using Event = SimKeyPoster::Event;
constexpr pid_t kTarget = 4242;

class KeyTyping : public ::testing::Test {
 protected:
  KeyTyping() { poster.addProcess(kTarget); }
  bool type(const std::optional<std::string>& request, pid_t pid = kTarget,
            std::optional<ProcessIdentity> recorded = std::nullopt) {
    return typeKeyRequest(layout, poster, pid, recorded, request);
  }
  // Target to the front, the key down and up without modifiers, the panel back.
  std::vector<Event> typed(std::uint16_t code) {
    return {SimKeyPoster::frontEvent(kTarget), SimKeyPoster::keyEvent(code, true),
            SimKeyPoster::keyEvent(code, false), SimKeyPoster::frontEvent(SimKeyPoster::selfPid())};
  }
  SimKeyboardLayout layout;
  SimKeyPoster poster;
  test::LogCapture log;
};

TEST_F(KeyTyping, RequestsTypeTheirKeyWithoutModifiers) {
  const std::pair<std::optional<std::string>, std::uint16_t> cases[] = {
      {"{ENTER}", 36}, {"RETURN", 36}, {"{BACKSPACE}", 51}, {"", 49},   {std::nullopt, 49},
      {"{SPACE}", 49}, {"A", 0},       {"!", 18},           {"Hello", 4}, {"{TAB}", 33},
      {"<", 43},       {"F13", 105}};
  for (const auto& [request, code] : cases) {
    poster.clear();
    EXPECT_TRUE(type(request)) << request.value_or("(missing)");
    EXPECT_EQ(poster.events(), typed(code)) << request.value_or("(missing)");
  }
  EXPECT_EQ(poster.frontPid(), SimKeyPoster::selfPid());
}

TEST_F(KeyTyping, LayoutKindChoosesTheSearch) {
  layout.set(SimKeyboardLayout::germanLayout());
  EXPECT_TRUE(type("z"));
  EXPECT_EQ(poster.keys().front().keyCode, 16);
  poster.clear();
  // KCHR-only layouts resolve through the character-to-key table.
  layout.set(SimKeyboardLayout::kchrLayout());
  EXPECT_TRUE(type("?"));
  EXPECT_EQ(poster.events(), typed(44));
}

TEST_F(KeyTyping, TargetsThatAreNoLongerThereAreRefused) {
  auto recorded = poster.processForPid(kTarget);
  const struct {
    const char* what;
    pid_t pid;
    std::function<void()> change;
    const char* warning;
  } cases[] = {
      {"no application yet", 0, [] {}, "Failed to get psn from pid"},
      {"negative id", -1, [] {}, "Failed to get psn from pid"},
      {"application quit", kTarget, [&] { poster.removeProcess(kTarget); }, "Failed to get psn from pid"},
      {"id given to another program", kTarget, [&] { poster.addProcess(kTarget); },
       "is no longer the application that was in front"},
  };
  for (const auto& c : cases) {
    poster.addProcess(kTarget);
    recorded = poster.processForPid(kTarget);
    c.change();
    poster.clear();
    log.clear();
    EXPECT_FALSE(type("a", c.pid, recorded)) << c.what;
    EXPECT_TRUE(poster.events().empty()) << c.what;
    EXPECT_EQ(log.count('W', c.warning), 1) << c.what;
  }
}

TEST_F(KeyTyping, LayoutFailuresLeaveTheTargetInFront) {
  const struct {
    std::function<void(SimKeyboardLayout::Fixture&)> change;
    const char* warning;
  } cases[] = {
      {[](auto& f) { f.current.reset(); }, "Failed to set current layout"},
      {[](auto& f) { f.current->kind.reset(); }, "Failed to determine keyboard type"},
      {[](auto& f) { f.current->uchrData.reset(); }, "Failed to get layout UCHR"},
  };
  for (const auto& c : cases) {
    layout.set(SimKeyboardLayout::usLayout());
    c.change(layout.fixture());
    poster.clear();
    log.clear();
    EXPECT_FALSE(type("a"));
    EXPECT_EQ(poster.events(), std::vector<Event>{SimKeyPoster::frontEvent(kTarget)});
    EXPECT_EQ(log.count('W', c.warning), 1) << c.warning;
  }
}

TEST_F(KeyTyping, AKeyNoKeyHasIsNotPostedAndThePanelComesBack) {
  EXPECT_FALSE(type("ß"));  // the US layout has no key for it: the no-key code
  EXPECT_TRUE(poster.keys().empty());
  EXPECT_EQ(poster.frontPid(), SimKeyPoster::selfPid());
  EXPECT_EQ(log.count('W', "Failed to create event"), 1);

  // The main program says nothing more when only the key-up event cannot be made.
  poster.clear();
  log.clear();
  poster.failKeyUp(true);
  EXPECT_FALSE(type("a"));
  EXPECT_EQ(log.count('W', ""), 0);
  EXPECT_EQ(log.countExact('D', "Creating up event for key"), 1);
  poster.failKeyUp(false);

  poster.clear();
  log.clear();
  poster.failPanelFront(true);
  EXPECT_TRUE(type("a"));
  EXPECT_EQ(log.count('W', "Failed to set front process back to this"), 1);
}

}  // namespace
}  // namespace mirovale::keys

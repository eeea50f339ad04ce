// The keyboard movie's calls and events, and where its keys go: back to the movie while the main
// program is in front, into the last other application otherwise.

#include "KeyboardFixture.h"
#include "platform/MainBundle.h"

namespace mirovale::test {
namespace {

using Key = SimKeyPoster::Event;

// ArgumentDomain reads "-name value" pairs in any order and skips arguments before them. An option
// with nothing after it, or with an empty value, yields nullopt.
TEST(ArgumentDomain, EachNamedOptionTakesTheArgumentAfterIt) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> settings;
    std::optional<std::string> restart;
  } cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"-settings", "/data", "-restart", "/tools/Restart"}, "/data", "/tools/Restart"},
      {{"-restart", "/r", "-settings", "/d"}, "/d", "/r"},
      // The dispatcher's list ends before the first value it cannot have.
      {{"-settings", "/data", "-restart"}, "/data", std::nullopt},
      {{"-settings"}, std::nullopt, std::nullopt},
      {{"file.mrz", "-settings", "/a folder/with spaces"}, "/a folder/with spaces", std::nullopt},
      {{"-settings", ""}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ArgumentDomain domain(c.arguments);
    // The argument count goes into the failure message so a failing row can be told apart.
    EXPECT_EQ(domain.stringForKey("settings"), c.settings) << c.arguments.size();
    EXPECT_EQ(domain.stringForKey("restart"), c.restart) << c.arguments.size();
  }
}

// The routing tests below tell the two programs apart by identifier. kMainProgramIdentifier must
// equal the built main bundle's identifier, and the keyboard bundle's own must differ and not be
// empty.
TEST(Keyboard, MainProgramIdentifierIsTheMainBundles) {
  EXPECT_EQ(MainBundle(MV_APP_DIR).identifier(), Keyboard::kMainProgramIdentifier);
  EXPECT_NE(MainBundle(keyboardBundlePath()).identifier(), Keyboard::kMainProgramIdentifier);
  EXPECT_FALSE(MainBundle(keyboardBundlePath()).identifier().empty());
}

// Both names are compared ignoring capitals but otherwise exactly: another function, a shorter
// event or a trailing space gives no termination. Every call answers an empty string.
TEST_F(KeyboardTest, FunctionAndEventNamesAreMatchedInAnyCapitals) {
  make({});
  const struct {
    const char* function;
    const char* event;
    int terminations;
  } cases[] = {
      {"bramtelkeyboarddata", "closekeyboard", 1}, {"BramtelKeyboardData", "CloseKeyboard", 1},
      {"BRAMTELKEYBOARDDATA", "CLOSEKEYBOARD", 1}, {"bramteldata", "closekeyboard", 0},
      {"bramtelkeyboarddata", "close", 0},         {"bramtelkeyboarddata", "closekeyboard ", 0},
  };
  for (const auto& c : cases) {
    // Counted as a difference, because terminations add up across rows on the same simulated
    // application.
    int before = application().terminateRequests;
    EXPECT_EQ(send(c.event, std::nullopt, c.function), "");
    EXPECT_EQ(application().terminateRequests - before, c.terminations) << c.function << " " << c.event;
  }
}

TEST_F(KeyboardTest, CallsThatAreNoKeyboardEventsDoNothing) {
  make({});
  // An empty function name is logged once as an invalid call. An event function with no arguments,
  // plain text, XML without an event, or unclosed XML is dropped silently.
  EXPECT_EQ(view->call("", {eventText("closekeyboard", std::nullopt)}), "");
  EXPECT_EQ(log.count('W', "Invalid function call"), 1);
  EXPECT_EQ(view->call(Keyboard::kEventFunction, {}), "");
  for (const char* text : {"closekeyboard", "<bramtel/>", "<bramtel><flashplayer><event/></flashplayer></bramtel>",
                           "<not closed"}) {
    EXPECT_EQ(view->call(Keyboard::kEventFunction, {text}), "") << text;
  }
  // None of the malformed calls terminated, launched or sent anything back to the movie.
  EXPECT_EQ(application().terminateRequests, 0);
  EXPECT_TRUE(launcher().launches().empty());
  EXPECT_TRUE(view->invocations.empty());
}

TEST_F(KeyboardTest, KeysGoBackToTheMovieWhileTheMainProgramIsInFront) {
  make({});
  // With the main program's identifier in front, the keyboard turns active and does not record pid
  // 4000 as its target. Keys are then echoed to the movie as KeySend events instead of being
  // posted.
  switchTo(std::string(Keyboard::kMainProgramIdentifier), 4000);
  EXPECT_TRUE(keyboard->active());
  EXPECT_EQ(keyboard->lastPid(), 0) << "the main program is never the target";
  send("keypressed", "{SPACE}");
  send("KeyPressed", "<");
  EXPECT_EQ(movieEvents(), (std::vector<SimMovieView::Event>{{"KeySend", "Key", "{SPACE}"}, {"KeySend", "Key", "<"}}));
  EXPECT_TRUE(poster().events().empty()) << "nothing is typed";
}

// addProcess registers pids the poster can resolve. A key for a resolved target is posted as a
// front event for that pid, then key down and key up; "a" gives key code 0 here.
TEST_F(KeyboardTest, KeysAreTypedIntoTheApplicationLastInFrontOtherThanTheTwoPrograms) {
  make({});
  poster().addProcess(4242);
  poster().addProcess(4343);
  switchTo(std::string("org.example.editor"), 4242);
  EXPECT_FALSE(keyboard->active());
  int activations = application().activations;
  send("keypressed", "a");
  EXPECT_EQ(poster().events(), (std::vector<Key>{SimKeyPoster::frontEvent(4242), SimKeyPoster::keyEvent(0, true),
                                                  SimKeyPoster::keyEvent(0, false)}));
  EXPECT_GT(application().activations, activations) << "the keyboard's panel comes back to the front";
  EXPECT_TRUE(movieEvents().empty());

  // A click on the keyboard's own panel activates it; the target stays.
  switchTo(MainBundle(keyboardBundlePath()).identifier(), getpid());
  EXPECT_EQ(keyboard->lastPid(), 4242);
  poster().clear();
  send("keypressed", "{ENTER}");
  EXPECT_EQ(poster().keys(), (std::vector<Key>{SimKeyPoster::keyEvent(36, true), SimKeyPoster::keyEvent(36, false)}));

  // The main program in front, then a program outside any bundle.
  switchTo(std::string(Keyboard::kMainProgramIdentifier), 4000);
  EXPECT_TRUE(keyboard->active());
  EXPECT_EQ(keyboard->lastPid(), 4242);
  switchTo(std::nullopt, 4343);
  EXPECT_FALSE(keyboard->active());
  poster().clear();
  send("keypressed", "{BACKSPACE}");
  EXPECT_EQ(poster().events(), (std::vector<Key>{SimKeyPoster::frontEvent(4343), SimKeyPoster::keyEvent(51, true),
                                                  SimKeyPoster::keyEvent(51, false)}));
}

TEST_F(KeyboardTest, KeyBeforeAnyFrontSwitchOrForATargetThatQuitTypesNothing) {
  make({});
  // Before any front switch there is no target pid: keyPressed returns false and logs the psn
  // failure. The same happens after the target's process has been removed from the poster.
  EXPECT_FALSE(keyboard->keyPressed(std::string("a")));
  EXPECT_EQ(log.count('W', "Failed to get psn from pid"), 1);
  poster().addProcess(4242);
  switchTo(std::string("org.example.editor"), 4242);
  poster().removeProcess(4242);
  EXPECT_FALSE(keyboard->keyPressed(std::string("a")));
  EXPECT_EQ(log.count('W', "Failed to get psn from pid"), 2);
  EXPECT_TRUE(poster().keys().empty());
}

// The keyboard types quietly, and says in its own words which key event could not be made.
TEST_F(KeyboardTest, KeysAreTypedWithoutDebugLinesAndFailedEventsAreNamed) {
  make({});
  poster().addProcess(4242);
  switchTo(std::string("org.example.editor"), 4242);
  log.clear();
  // keyPressed returns true once both key events were posted.
  EXPECT_TRUE(keyboard->keyPressed(std::string("a")));
  EXPECT_EQ(log.count('D', ""), 0) << "no debug lines for a key";

  // The two failures log different messages, each checked as an exact line: a character with no
  // key code, and a key up that cannot be made. Neither message mentions the virtual key code.
  EXPECT_FALSE(keyboard->keyPressed(std::string("\xC3\x9F")));  // ß: no key of the US layout
  EXPECT_EQ(log.countExact('W', "Failed to create event"), 1);
  poster().failKeyUp(true);
  EXPECT_FALSE(keyboard->keyPressed(std::string("a")));
  EXPECT_EQ(log.countExact('W', "Unable to create keyboard event"), 1);
  EXPECT_EQ(log.count('W', "virtual key code"), 0);
  EXPECT_EQ(log.count('D', ""), 0);
}

TEST_F(KeyboardTest, FrontSwitchesAreFollowedOnceTheViewIsSet) {
  // Built without make() to show that the front-application handler is installed by setFlashView,
  // not by the constructor.
  keyboard = std::make_unique<Keyboard>(*platform, ArgumentDomain({}));
  EXPECT_FALSE(front().hasHandler());
  keyboard->setFlashView(std::make_shared<SimMovieView>());
  EXPECT_TRUE(front().hasHandler());

  // With refuseInstall set, the next install fails, and the second keyboard's setFlashView logs
  // the error once.
  front().refuseInstall = true;
  auto other = std::make_unique<Keyboard>(*platform, ArgumentDomain({}));
  other->setFlashView(std::make_shared<SimMovieView>());
  EXPECT_EQ(log.count('E', "Could not install event handler"), 1);
}

TEST_F(KeyboardTest, KeyCodesResolveAsTheDispatcherResolvesThem) {
  make({});
  // Named keys match only in the table's exact capitals: "PAGE UP" is 116 but "page up" gives 0.
  // Any character whose code is above 255 also gives 0, and an empty layout makes
  // keyCodeForKeyboard answer 0xFFFF.
  EXPECT_EQ(keyboard->standardKeyCodeForCharacter("PAGE UP"), 116);
  EXPECT_EQ(keyboard->standardKeyCodeForCharacter("page up"), 0);
  EXPECT_EQ(keyboard->keyCodeForKCharacter("\xE2\x82\xAC"), 0) << "above 255";
  std::vector<std::uint8_t> noLayout;
  EXPECT_EQ(keyboard->keyCodeForKeyboard(noLayout, "a"), 0xFFFF);
}

}  // namespace
}  // namespace mirovale::test

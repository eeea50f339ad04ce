// Keys pressed in the panel for right-to-left languages, the application menu, and version texts.

#include "ShellFixture.h"
#include "app/PluginChecker.h"
#include "app/Versions.h"

namespace mirovale::test {
namespace {

// One first-language list, and whether the Hebrew key should also reach the dispatcher as a "key
// Keyboard=" line.
struct LanguageCase {
  std::vector<std::string> languages;
  bool handsKeys;
};

TEST_F(ShellTest, ArabicOrHebrewFirstLanguageHandsTypedCharactersToTheDispatcher) {
  // Only a first language of Hebrew ("he" or "iw") or Arabic counts, in any letter case and with
  // any region; "he" in second place does not count, nor does "hr" or an empty list.
  const LanguageCase cases[] = {
      {{"he"}, true},      {{"he-IL"}, true}, {{"ar-SA"}, true}, {{"ar"}, true},    {{"AR_eg"}, true},
      {{"iw-IL"}, true},   {{"en-GB"}, false}, {{"fr", "he"}, false}, {{"hr"}, false}, {{}, false},
  };
  MainInterface& main = load();
  main.finishLaunching({});
  // While the panel is active the dispatcher sends each key request back to the movie.
  view->runLine("flashactive");
  for (const auto& c : cases) {
    // The languages change between keys without a reload, so the check reads them again at each
    // key.
    defaults().languages = c.languages;
    clearLines();
    view->runLine("#key 0 \xD7\xA9");  // a Hebrew letter
    std::vector<std::string> expected;
    if (c.handsKeys) expected.push_back("key Keyboard=\xD7\xA9");
    // The movie view gets the keyDown in every case, after the dispatcher line when there is one.
    expected.push_back("@keyDown 0 \xD7\xA9");
    EXPECT_EQ(lines(), expected) << (c.languages.empty() ? "(none)" : c.languages.front());
  }
}

TEST_F(ShellTest, ReturnSpaceAndDeleteReachOnlyTheMovieView) {
  defaults().languages = {"ar-SA"};
  load().finishLaunching({});
  view->runLine("flashactive");
  clearLines();
  // Key codes 36, 49 and 51 (return, space, delete) are not handed over even with Arabic first.
  // Key 12 is handed over, decoded for the dispatcher and still encoded in the view's line.
  view->runLine("#key 36 &#13;");
  view->runLine("#key 49  ");
  view->runLine("#key 51 &#127;");
  view->runLine("#key 12 &lt;&amp;");
  EXPECT_EQ(lines(), (std::vector<std::string>{"@keyDown 36 &#13;", "@keyDown 49  ", "@keyDown 51 &#127;",
                                               "key Keyboard=<&", "@keyDown 12 &lt;&amp;"}));
}

TEST_F(ShellTest, RefusedKeyRequestIsLoggedAndTheViewStillGetsTheKey) {
  defaults().languages = {"he"};
  load().finishLaunching({});
  // Not active: the key goes to the injection target, and there is none.
  clearLines();
  // The panel was never made active, so the key goes to injection, which fails with a warning that
  // names the key.
  view->runLine("#key 0 x");
  EXPECT_EQ(log.count('W', "Failed to pass key 'x' to application"), 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"@keyDown 0 x"});
}

TEST_F(ShellTest, MenuOpensSupportAndTheUserGuide) {
  load().finishLaunching({});
  view->runLine("#menu support");
  // Support always opens as a URL through the workspace.
  EXPECT_EQ(workspace().openedURLs, std::vector<std::string>{"https://www.bramtel.example/support.php"});

  std::string guide = bundle + "/Contents/Resources/MiroValeUserGuidev1.0-en.pdf";
  // English with any region, or no languages at all, opens the guide in the bundle as a file; any
  // other first language opens the online guide as a URL.
  const std::pair<std::vector<std::string>, bool> languages[] = {
      {{"en-GB"}, true}, {{"en_US"}, true}, {{}, true}, {{"fr"}, false}, {{"he-IL"}, false}};
  for (const auto& [list, builtIn] : languages) {
    defaults().languages = list;
    // Cleared each round so each check sees only this round's request.
    workspace().openedFiles.clear();
    workspace().openedURLs.clear();
    view->runLine("#menu help");
    if (builtIn) {
      EXPECT_EQ(workspace().openedFiles, std::vector<std::string>{guide});
    } else {
      EXPECT_EQ(workspace().openedURLs, std::vector<std::string>{"https://mirovale.bramtel.example/userGuide.html"});
    }
  }

  // With the workspace failing, opening the bundled guide gives a warning naming its path; an
  // unknown menu item is warned about by its name.
  workspace().fail = true;
  defaults().languages = {"en"};
  view->runLine("#menu help");
  EXPECT_EQ(log.count('W', "Failed to open " + guide), 1);
  view->runLine("#menu quit");
  EXPECT_EQ(log.count('W', "No menu item quit"), 1);
}

TEST(Versions, ComparedNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"10.10", "10.9", 1}, {"2.0", "1.5", 1},   {"10.1.102.64", "10.1", 1}, {"10.1", "10.1.0", 0},
      {"10.0.45.2", "10.1", -1}, {"9.0.246", "10.1", -1}, {"10.1b3", "10.1", 0},
  };
  for (const auto& c : cases) {
    // numbers reads a dotted version into its numbers, and compare goes number by number: 10.10 is
    // above 10.9, a missing trailing number counts as zero (10.1 equals 10.1.0), and text after a
    // number, as in "10.1b3", is dropped.
    auto a = versions::numbers(c.a), b = versions::numbers(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    int result = versions::compare(*a, *b);
    // Only the sign of compare is checked, not its size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " against " << c.b;
  }
  // Empty text, letters, a leading dot or minus sign, and a number too large to hold are all
  // refused.
  for (const char* unreadable : {"", "abc", ".1", "-1.0", "99999999999999999999999.1"}) {
    EXPECT_FALSE(versions::numbers(unreadable)) << unreadable;
  }
}

TEST(Versions, PluginCheckComparesNumberByNumber) {
  std::string folder = makeTempFolder();
  makeBundle(folder, "10.10");
  SimAlerts alerts;
  SimRunLoop loop;
  NotificationCenter center(loop);
  SimApplication application(center);
  std::string plugin = folder + "/MiroVale.app/Contents/Resources/Flash Player.plugin";
  // The plugin's version is compared number by number with the wanted minimum: 10.10 passes
  // against 10.9 but not against 10.11, and the failing check asks the application to terminate
  // once.
  EXPECT_TRUE(PluginChecker::checkForPlugin(alerts, application, plugin, "10.9", "CFBundleShortVersionString"));
  EXPECT_FALSE(PluginChecker::checkForPlugin(alerts, application, plugin, "10.11", "CFBundleShortVersionString"));
  EXPECT_EQ(application.terminateRequests, 1);
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale::test

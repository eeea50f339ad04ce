// The keyboard program's start: the plug-in check, the panel and the movie view fitted to the
// screen, the language as the movie's start-up variable and the movie beside the bundle.

#include <filesystem>

#include "KeyboardFixture.h"
#include "keyboard/KeyboardInterface.h"

namespace mirovale::test {
namespace {

namespace fs = std::filesystem;

class AppDelegateTest : public KeyboardTest {
 protected:
  // Loads the keyboard interface; standard error stays as it is.
  KeyboardInterface& load(const std::vector<std::string>& arguments) {
    view = std::make_shared<SimMovieView>();
    // The view is handed in before loading, so the test can read back what the start set on it:
    // frame, transparency, startup variables and the loaded movie's URL.
    interface = KeyboardInterface::load(*platform, ArgumentDomain(arguments), view, {std::nullopt});
    return *interface;
  }
  // A copy of the bundle's resources folder with the keyboard bundle; `plugin` and `movie` say
  // what else it holds.
  std::string copyResources(const std::optional<std::string>& pluginVersion, bool movie) {
    fs::path resources = home + "/Resources";
    fs::path built = std::string(MV_APP_DIR) + "/Contents/Resources";
    fs::create_directories(resources / "MiroValeKeyboard.app/Contents");
    fs::copy_file(built / "MiroValeKeyboard.app/Contents/Info.plist",
                  resources / "MiroValeKeyboard.app/Contents/Info.plist");
    // Without this copy the start's movie load fails, the case
    // AMissingMovieLeavesAnEmptyPanelRunning checks.
    if (movie) fs::copy_file(built / "keyboardC.swf", resources / "keyboardC.swf");
    if (pluginVersion) {
      fs::create_directories(resources / "Flash Player.plugin/Contents");
      writeText((resources / "Flash Player.plugin/Contents/Info.plist").string(),
                "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" + *pluginVersion +
                    "</string></dict></plist>");
    }
    return (resources / "MiroValeKeyboard.app").string();
  }
  void TearDown() override {
    // The interface is released first because it was loaded on `*platform`, which the base
    // TearDown resets.
    interface.reset();
    KeyboardTest::TearDown();
  }

  std::unique_ptr<KeyboardInterface> interface;
};

TEST_F(AppDelegateTest, StartFitsThePanelAndLoadsTheMovieWithTheLanguage) {
  auto& loaded = load({});
  std::string resources = std::string(MV_APP_DIR) + "/Contents/Resources";
  EXPECT_EQ(loaded.delegate().pluginPath(), resources + "/Flash Player.plugin");
  EXPECT_FALSE(loaded.delegate().hasTerminated());
  EXPECT_EQ(view->scaleMode, 2);
  EXPECT_EQ(view->frame, (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(loaded.window().frame(), (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(view->transparent, true);
  EXPECT_EQ(view->startupVariables, "lang=en");
  EXPECT_EQ(view->stops, 1);
  EXPECT_EQ(view->loadedMovieUrl, fileUrl(resources + "/keyboardC.swf", false));
  EXPECT_TRUE(front().hasHandler());
  // The borderless panel one level above the main program's.
  EXPECT_EQ(loaded.window().styleMask(), 0u);
  EXPECT_EQ(application().windowLevel(), WindowLevel::AboveScreenSaver);
  EXPECT_FALSE(loaded.window().isVisible());
  // The panel is not shown by loading; it becomes visible only once finishLaunching runs.
  loaded.finishLaunching();
  EXPECT_TRUE(loaded.window().isVisible());

  // The view's calls reach the keyboard.
  view->call("bramtelkeyboarddata", {eventText("closekeyboard", std::nullopt)});
  EXPECT_EQ(application().terminateRequests, 1);
}

TEST_F(AppDelegateTest, TheStoredLanguageBecomesTheStartupVariable) {
  // The stored language is read only because -settings names the folder; with load({}) the first
  // test gets "lang=en".
  writeText(data + "/kbSettings.xml", "<bramtel><langRef><xml>de</xml></langRef></bramtel>");
  load({"-settings", data});
  EXPECT_EQ(view->startupVariables, "lang=de");
}

TEST_F(AppDelegateTest, AMissingOrOldPluginEndsTheProgramAfterAnAlert) {
  for (std::optional<std::string> version : {std::optional<std::string>(), std::optional<std::string>("10.0.45")}) {
    // Each round starts from an emptied Resources folder, since copy_file with default options
    // fails on a target that already exists.
    removeTree(home + "/Resources");
    platform = simulatedKeyboardPlatform(copyResources(version, true));
    auto& loaded = load({});
    EXPECT_TRUE(loaded.delegate().hasTerminated());
    ASSERT_EQ(alerts().shown.size(), 1u);
    EXPECT_EQ(alerts().shown[0].messageText, "Couldn't locate plugin");
    EXPECT_EQ(application().terminateRequests, 1);
    // The movie is never loaded once the plug-in check fails.
    EXPECT_FALSE(view->loadedMovieUrl);
    // Released before the next round replaces `platform`, because this interface was loaded on the
    // platform being replaced.
    interface.reset();
  }
}

TEST_F(AppDelegateTest, AMissingMovieLeavesAnEmptyPanelRunning) {
  // A plug-in version that passes the check is copied but no movie, so only the movie load fails.
  std::string bundle = copyResources("10.3.183.90", false);
  platform = simulatedKeyboardPlatform(bundle);
  auto& loaded = load({});
  EXPECT_FALSE(loaded.delegate().hasTerminated());
  // The warning names the resources folder as a URL, not the movie file itself.
  EXPECT_EQ(log.count('W', "Unable to load keyboard at path " + fileUrl(home + "/Resources", true)), 1);
  EXPECT_EQ(log.count('E', "Load keyboard failed"), 1);
  EXPECT_EQ(application().terminateRequests, 0);
  // The startup variables are still set although the movie never loads.
  EXPECT_EQ(view->startupVariables, "lang=en");
}

}  // namespace
}  // namespace mirovale::test

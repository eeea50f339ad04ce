/*
 * Tests the webcam settings swap and the user guide lookup against an application bundle the
 * fixture lays out itself. webcamSecure, or the "webcamsecure" message, moves any user
 * settings.sol aside to a .bak and copies the bundle's settings.mrs preset into its place, then
 * sends openWebCam to the movie. webcamClose puts the user's file back. openUserGuideWithLang
 * picks a PDF in the resources folder by language and asks the simulated workspace to open it. A
 * last test reads the guide files in the bundle at MV_APP_DIR.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "helper/library/PlayerSettings.h"
#include "LibraryTest.h"
#include "platform/sim/SimWorkspace.h"

namespace mirovale {
namespace {

using test::LibraryTest;
using test::readBytes;
using test::writeBytes;
using Event = SimMovieView::Event;

const Event kOpenWebCam{"openWebCam", "openWebCam", ""};

// A bundle of the test's own, with the preset webcam settings in its resources.
class BundleTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    resources = useOwnBundle();
    // The preset's text is "preset", so tests can tell it apart from the user's file by content.
    writeBytes(resources + "/scripts/settings.mrs", "preset");
  }
  SimWorkspace& workspace() { return platform->sim.workspace(); }

  std::string settingsFolder() {
    return preferences() + "/Macromedia/Flash Player/" + PlayerSettings::kDomainFolder + "/support/flashplayer/sys/#local";
  }
  std::string settings() { return settingsFolder() + "/settings.sol"; }
  std::string kept() { return settings() + ".bak"; }
  void userSettings(const std::string& content) {
    std::string path = preferencesFolder();
    // Each entry of kLevels is made inside the previous one, building the nested folders below
    // preferencesFolder() before the file is written.
    for (const char* level : PlayerSettings::kLevels) mkdir((path = path + "/" + level).c_str(), 0700);
    writeBytes(settings(), content);
  }

  std::string resources;
};

using WebcamTest = BundleTest;

TEST_F(WebcamTest, FirstUseMakesTheFolderAndLeavesThePresetInPlace) {
  EXPECT_TRUE(send("webcamsecure"));
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kOpenWebCam});
  EXPECT_TRUE(isDirectory(settingsFolder()));
  EXPECT_EQ(readBytes(settings()), "preset");
  // With no user file there is nothing to keep aside, so no .bak appears and closing has nothing
  // to restore.
  EXPECT_FALSE(pathExists(kept()));
  EXPECT_EQ(log.countExact('D', "Copied " + resources + "/scripts/settings.mrs to " + settings()), 1);
  EXPECT_EQ(log.count('W', "NOT TESTED"), 1);

  EXPECT_TRUE(library().webcamClose());
  EXPECT_EQ(readBytes(settings()), "preset");
  EXPECT_TRUE(view->events().empty());
}

TEST_F(WebcamTest, TheUsersFileIsKeptAsideAndPutBack) {
  userSettings("mine");
  EXPECT_TRUE(library().webcamSecure());

  EXPECT_EQ(readBytes(kept()), "mine");
  EXPECT_EQ(readBytes(settings()), "preset");

  // A second swap before the webcam closed keeps the user's file aside.
  writeBytes(settings(), "preset, changed by the player");
  // The .bak still holds "mine", not the player's changed preset, and the preset is copied in
  // anew.
  EXPECT_TRUE(library().webcamSecure());
  EXPECT_EQ(readBytes(kept()), "mine");
  EXPECT_EQ(readBytes(settings()), "preset");
  EXPECT_EQ(view->takeEvents(), (std::vector<Event>{kOpenWebCam, kOpenWebCam}));

  // Closing moves the .bak back over the preset and removes it.
  EXPECT_TRUE(library().webcamClose());
  EXPECT_EQ(readBytes(settings()), "mine");
  EXPECT_FALSE(pathExists(kept()));
  EXPECT_EQ(log.count('W', "Failed"), 0);
}

TEST_F(WebcamTest, AUserFileThatCannotBeSetAsideStaysAndTheMovieStillHearsBack) {
  userSettings("");
  std::string real = files + "/real.sol";
  writeBytes(real, "mine");
  unlink(settings().c_str());
  ASSERT_EQ(symlink(real.c_str(), settings().c_str()), 0);
  // settings.sol is now a symlink to a file outside the folder. The link is not copied aside and
  // the preset is not written through it, yet the movie is still told to open the webcam.
  EXPECT_TRUE(library().webcamSecure());
  EXPECT_EQ(log.countExact('W', "Failed to copy " + settings()), 1);
  EXPECT_EQ(log.countExact('W', "Failed to copy " + resources + "/scripts/settings.mrs"), 1);
  EXPECT_EQ(readBytes(settings()), "mine");  // still the link to the user's file
  EXPECT_EQ(readBytes(real), "mine");
  EXPECT_EQ(view->takeEvents(), std::vector<Event>{kOpenWebCam});

  // A FIFO where the user's file belongs is refused at once, not waited on.
  unlink(settings().c_str());
  ASSERT_EQ(mkfifo(settings().c_str(), 0600), 0);
  log.clear();
  EXPECT_TRUE(library().webcamSecure());
  EXPECT_EQ(log.countExact('W', "Failed to copy " + settings()), 1);
  EXPECT_FALSE(pathExists(kept()));

  // Without a preset in the bundle nothing is copied and nothing is said of it.
  unlink(resources.append("/scripts/settings.mrs").c_str());
  unlink(settings().c_str());
  log.clear();
  EXPECT_TRUE(library().webcamSecure());
  EXPECT_FALSE(pathExists(settings()));
  EXPECT_EQ(log.count('W', "Failed"), 0);
}

using UserGuideTest = BundleTest;

TEST_F(UserGuideTest, TheGuideIsChosenByLanguageWithTheUserGuideFallback) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> language;
    std::optional<std::string> opened;
  };
  // "en", empty and no language all open "MiroVale User Guide.pdf". "fr" with no French name opens
  // the v1.0-en file. "FR" does not match the lowercase "fr" name and falls back. A .txt with a
  // matching name is passed over. A path-like language matches nothing and falls back.
  const Case cases[] = {
      {{"MiroVale User Guide.pdf", "MiroValeUserGuidev1.0-en.pdf"}, "en", "MiroVale User Guide.pdf"},
      {{"MiroVale User Guide.pdf", "MiroValeUserGuidev1.0-en.pdf"}, "", "MiroVale User Guide.pdf"},
      {{"MiroVale User Guide.pdf", "MiroValeUserGuidev1.0-en.pdf"}, std::nullopt, "MiroVale User Guide.pdf"},
      {{"MiroVale User Guide.pdf", "MiroValeUserGuidev1.0-en.pdf"}, "fr", "MiroValeUserGuidev1.0-en.pdf"},
      {{"MiroVale frUser Guide fr.pdf", "MiroValeUserGuide.pdf"}, "fr", "MiroVale frUser Guide fr.pdf"},
      {{"MiroVale frUser Guide fr.pdf", "MiroValeUserGuide.pdf"}, "FR", "MiroValeUserGuide.pdf"},
      {{"MiroVale frUser Guide.txt", "MiroValeUserGuide.pdf"}, "fr", "MiroValeUserGuide.pdf"},
      {{"MiroValeUserGuide.pdf"}, "en", "MiroValeUserGuide.pdf"},
      // The language is decoded once and only compared with names.
      {{"x&lt;User Guide x&lt;.pdf", "x<User Guide x<.pdf"}, "x&amp;lt;", "x&lt;User Guide x&lt;.pdf"},
      {{"MiroValeUserGuide.pdf"}, "../../etc/", "MiroValeUserGuide.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language.value_or("(none)") + " among " + c.names.front());
    // Clears the resources folder except scripts so each case sees only its own names.
    for (const auto& name : folderEntries(resources)) {
      if (name != "scripts") unlink((resources + "/" + name).c_str());
    }
    for (const auto& name : c.names) writeBytes(resources + "/" + name, "%PDF");
    workspace().openedFiles.clear();
    EXPECT_TRUE(library().openUserGuideWithLang(c.language));
    EXPECT_EQ(workspace().openedFiles, std::vector<std::string>{resources + "/" + *c.opened});
    EXPECT_EQ(log.countExact('D', "Launching " + *c.opened), 1);
    log.clear();
  }
}

TEST_F(UserGuideTest, NoGuideOrNoApplicationForItAnswersNo) {
  // With no guide in the folder the answer is no and nothing is opened.
  EXPECT_FALSE(library().openUserGuideWithLang(std::string("en")));
  EXPECT_EQ(log.countExact('W', "Unable to locate documentation"), 1);
  EXPECT_TRUE(workspace().openedFiles.empty());

  writeBytes(resources + "/MiroVale User Guide.pdf", "%PDF");
  // A guide exists but the simulated workspace fails to open it, and this is logged as an error
  // rather than a warning.
  workspace().fail = true;
  EXPECT_FALSE(library().openUserGuideWithLang(std::string("en")));
  EXPECT_EQ(log.countExact('E', "Unable to load documentation"), 1);
}

TEST(DeliveredUserGuide, TheBundleHoldsTheGuideAsAPdfUnderBothNames) {
  for (const char* name : {"MiroVale User Guide.pdf", "MiroValeUserGuidev1.0-en.pdf"}) {
    std::string guide = readBytes(std::string(MV_APP_DIR) + "/Contents/Resources/" + name);
    // Each file must begin with the PDF signature and be larger than 10000 bytes.
    EXPECT_EQ(guide.substr(0, 5), "%PDF-") << name;
    EXPECT_GT(guide.size(), 10000u) << name;
  }
}

}  // namespace
}  // namespace mirovale

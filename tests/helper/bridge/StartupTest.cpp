/*
 * Tests of the startup information the dispatcher sends to the movie. It sends the image library
 * location and a Temp event whose value is the temp folder, the version and the language, joined
 * by commas. Before sending, the temp folder is emptied without following links, and leftovers of
 * unfinished runs beside it are removed. A temp folder that cannot be made or emptied is sent as
 * an empty first field, but the event still goes out.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimKeyboardLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/DispatcherFixture.h"
#include "support/Faults.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

class StartupTest : public DispatcherTest {
 protected:
  // The expected temp folder, under the preferences folder.
  std::string temp() const { return preferences() + "/Bramtel/Temp"; }
  bool tempIsEmptyFolder() const {
    // True only if the temp folder exists as a folder and has no entries.
    return isDirectory(temp()) && std::filesystem::is_empty(temp());
  }
};

TEST_F(StartupTest, AFreshUserGetsTheTemplateAnEmptyTempFolderVersionAndEnglish) {
  makeHelper();
  // The version set here becomes the middle field of the Temp value.
  helper->setVersion("1.2.3");
  send("startup");
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{
                                    {"LeftRightForLesson", "Value", "Enable"},
                                    {"ImagesXml", "Location", "scripts/img/Category.xml"},
                                    {"Temp", "tmpLocation", temp() + ",1.2.3,en"},
                                }));
  EXPECT_TRUE(tempIsEmptyFolder());
  EXPECT_EQ(log.countExact('D', "Keyboard locale=en"), 1);
}

TEST_F(StartupTest, TheLanguageIsTheLayoutCodeUpToItsFirstUnderscore) {
  struct Case {
    std::optional<std::string> code;
    const char* language;
  };
  // The language is the code up to its first underscore, so "zh_Hant_TW" gives "zh"; no code, an
  // empty code, or a code starting with an underscore (an empty prefix) falls back to "en".
  for (Case c : {Case{"fr_CA", "fr"}, Case{"de", "de"}, Case{"zh_Hant_TW", "zh"}, Case{std::nullopt, "en"},
                 Case{"", "en"}, Case{"_x", "en"}}) {
    auto& layout = platform->sim.keyboardLayout();
    layout.fixture().current->languageCode = c.code;
    // A new helper is made for each case, after the layout's code has been set.
    makeHelper();
    helper->setVersion("2.0");
    EXPECT_TRUE(helper->sendStartupInformation());
    auto events = view->takeEvents();
    // sendStartupInformation sends two events, ImagesXml and then Temp, and the Temp value is
    // checked here.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value, temp() + ",2.0," + c.language) << c.code.value_or("(none)");
  }
}

TEST_F(StartupTest, TheImageLibraryFileIsNamedOnceItExists) {
  Helper& h = makeHelper();
  // Once Category.xml exists in the XML folder, its full path takes the place of the relative
  // "scripts/img/Category.xml".
  std::ofstream(*xmlFolder() + "/Category.xml") << "<categories/>";
  h.sendStartupInformation();
  EXPECT_EQ(view->takeEvents().at(0),
            (SimMovieView::Event{"ImagesXml", "Location", preferences() + "/Bramtel/Bramtel/MiroVale/Category.xml"}));
}

TEST_F(StartupTest, TheTempFolderIsEmptiedWithoutFollowingLinks) {
  Helper& h = makeHelper();
  std::string outside = home + "/outside";
  std::filesystem::create_directories(outside + "/kept");
  std::ofstream(outside + "/kept.txt") << "keep";
  std::string folder = *tempLocation();
  std::filesystem::create_directories(folder + "/lesson/media");
  std::ofstream(folder + "/lesson/media/a.jpg") << "x";
  std::ofstream(folder + "/b.png") << "x";
  // There is a link to a folder and a link to a file inside temp: both links are removed, and both
  // targets outside are kept.
  symlink(outside.c_str(), (folder + "/link").c_str());
  symlink((outside + "/kept.txt").c_str(), (folder + "/lesson/file-link").c_str());

  h.sendStartupInformation();
  EXPECT_TRUE(tempIsEmptyFolder());
  EXPECT_TRUE(isRegularFile(outside + "/kept.txt"));
  EXPECT_TRUE(isDirectory(outside + "/kept"));
}

TEST_F(StartupTest, ALinkOrFileStandingAtTheTempFolderIsReplacedByTheFolder) {
  Helper& h = makeHelper();
  std::string outside = home + "/outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/kept.txt") << "keep";
  preferencesFolder();
  ASSERT_TRUE(createDirectory(preferences() + "/Bramtel"));
  // First a link, then a file stands at Temp. Each time a warning is logged and an empty folder
  // takes its place; with no version set, the value reads "<temp>,,en".
  for (bool link : {true, false}) {
    if (link) symlink(outside.c_str(), temp().c_str());
    else std::ofstream(temp()) << "a file";
    log.clear();
    EXPECT_TRUE(h.sendStartupInformation());
    EXPECT_EQ(log.countExact('W', "Failed to create mirovale folder"), 1);
    EXPECT_TRUE(tempIsEmptyFolder()) << (link ? "link" : "file");
    EXPECT_EQ(view->takeEvents().at(1).value, temp() + ",,en");
    EXPECT_TRUE(isRegularFile(outside + "/kept.txt"));
    removeTree(temp());
  }
}

TEST_F(StartupTest, MediaDeeperThanTheDescriptorsGoAndWhatAnEarlierRunLeftGoesToo) {
  Helper& h = makeHelper();
  h.setVersion("1.0");
  // 1100 levels: more than the 1024 descriptors a process is commonly given.
  ASSERT_TRUE(test::makeDeepTree(*tempLocation(), 1100, "deep.png"));
  // An unpacking and a packing that an earlier run did not finish.
  std::string bramtel = preferences() + "/Bramtel";
  std::filesystem::create_directories(bramtel + "/.Temp-k3j2h1/sub");
  std::ofstream(bramtel + "/.Temp-k3j2h1/sub/a.png") << "x";
  std::ofstream(bramtel + "/.Temp-p0o9i8.zip") << "PK";
  {
    // The limit holds only inside this block, and 1100 levels is more than it allows, so emptying
    // the tree cannot keep a descriptor open for every level.
    test::ResourceLimit descriptors(RLIMIT_NOFILE, 1024);
    ASSERT_TRUE(descriptors.set());
    EXPECT_TRUE(h.sendStartupInformation());
  }
  EXPECT_TRUE(tempIsEmptyFolder());
  EXPECT_EQ(view->takeEvents().at(1).value, temp() + ",1.0,en");
  // Only Bramtel and Temp remain: both .Temp- leftovers, a folder and a zip file, are removed and
  // each is logged once.
  EXPECT_EQ(folderEntries(bramtel), (std::vector<std::string>{"Bramtel", "Temp"}));
  EXPECT_EQ(log.countExact('I', "Removed " + bramtel + "/.Temp-k3j2h1, left by an unfinished run"), 1);
  EXPECT_EQ(log.countExact('I', "Removed " + bramtel + "/.Temp-p0o9i8.zip, left by an unfinished run"), 1);
}

TEST_F(StartupTest, AMediaFolderThatCannotBeEmptiedIsNotHandedToTheMovie) {
  Helper& h = makeHelper();
  h.setVersion("1.0");
  std::string folder = *tempLocation();
  std::string lesson = folder + "/old lesson";
  std::filesystem::create_directories(lesson);
  std::ofstream(lesson + "/a.png") << "x";
  // A picture that may not be deleted: its folder is read-only, for root as well.
  chmod(lesson.c_str(), 0500);
  {
    test::PermissionsBindRoot permissions;
    EXPECT_TRUE(h.sendStartupInformation());
  }
  // The mode is restored so the tree can be removed afterwards.
  chmod(lesson.c_str(), 0700);
  EXPECT_EQ(log.countExact('W', "Failed to remove folder " + folder + ": permission denied"), 1);
  // The folder could not be emptied, so its path is left out of the value while the version and
  // language are still sent.
  EXPECT_EQ(view->takeEvents().at(1).value, ",1.0,en");
}

TEST_F(StartupTest, WithNoTempFolderTheEventIsStillSent) {
  Helper& h = makeHelper();
  h.setVersion("1.0");
  preferencesFolder();
  // A file at /Bramtel leaves no temp or XML folder: both events still go out, with the relative
  // image path and an empty temp field.
  std::ofstream(preferences() + "/Bramtel") << "a file where the folder belongs";
  EXPECT_TRUE(h.sendStartupInformation());
  EXPECT_EQ(log.countExact('W', "Failed to create mirovale folder"), 1);
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{
                                    {"ImagesXml", "Location", "scripts/img/Category.xml"},
                                    {"Temp", "tmpLocation", ",1.0,en"},
                                }));
}

}  // namespace
}  // namespace mirovale

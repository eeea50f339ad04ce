/*
 * Tests of how the dispatcher makes its folders under the preferences folder. The XML folder and
 * the Temp folder are made level by level, with one debug line for each level made, and a later
 * call makes nothing. A file at a folder's place is never taken for the folder. A link at Temp is
 * refused, and so is a link in a folder everyone may write to or a link owned by another user.
 * Links the user owns stand for the other folders, and a level that cannot be made answers
 * nothing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/sim/SimMovieView.h"
#include "support/DispatcherFixture.h"
#include "support/Faults.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

// Asking for the XML folder also makes Temp: four levels in all, and the shared top folder
// /Bramtel is logged only once.
TEST_F(DispatcherTest, FirstUseMakesEveryLevelOnce) {
  makeHelper();
  log.clear();
  auto folder = xmlFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, preferences() + "/Bramtel/Bramtel/MiroVale");
  EXPECT_TRUE(isDirectory(preferences() + "/Bramtel/Temp"));
  EXPECT_EQ(log.count('D', "Creating path"), 4);
  for (const char* level : {"/Bramtel", "/Bramtel/Temp", "/Bramtel/Bramtel", "/Bramtel/Bramtel/MiroVale"}) {
    EXPECT_EQ(log.countExact('D', "Creating path " + preferences() + level), 1) << level;
  }
  // Every level now exists, so the same path comes back and no level is made again.
  log.clear();
  EXPECT_EQ(xmlFolder(), folder);
  EXPECT_EQ(log.count('D', "Creating path"), 0);
}

TEST_F(DispatcherTest, AFileOrLinkWhereAFolderBelongsIsNotTakenForIt) {
  makeHelper();
  preferencesFolder();
  ASSERT_TRUE(createDirectory(preferences() + "/Bramtel"));
  // A regular file stands where Temp belongs: one error for the path, one warning for Temp, and
  // the XML folder is then not answered either.
  std::ofstream(preferences() + "/Bramtel/Temp") << "a file";
  log.clear();
  EXPECT_FALSE(tempLocation());
  EXPECT_EQ(log.count('E', "Unable to create path " + preferences() + "/Bramtel/Temp"), 1);
  EXPECT_EQ(log.count('W', "Unable to create Temp"), 1);
  EXPECT_FALSE(xmlFolder());

  unlink((preferences() + "/Bramtel/Temp").c_str());
  std::string elsewhere = home + "/elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  // Even a link to a real folder is refused at Temp.
  symlink(elsewhere.c_str(), (preferences() + "/Bramtel/Temp").c_str());
  EXPECT_FALSE(tempLocation());
}

TEST_F(DispatcherTest, LinksOfTheUsersOwnStandForTheirFoldersExceptTheMediaFolder) {
  makeHelper();
  preferencesFolder();
  std::string elsewhere = home + "/elsewhere";
  for (const char* folder : {"", "/bramtel", "/data", "/media"}) mkdir((elsewhere + folder).c_str(), 0700);
  // The top folder and the data folder are links to folders elsewhere, as a user may make them.
  ASSERT_EQ(symlink((elsewhere + "/bramtel").c_str(), (preferences() + "/Bramtel").c_str()), 0);
  // The top folder is a link the user made, and Temp is still made through it.
  ASSERT_TRUE(tempLocation());
  ASSERT_TRUE(createDirectory(preferences() + "/Bramtel/Bramtel"));
  ASSERT_EQ(symlink((elsewhere + "/data").c_str(), (preferences() + "/Bramtel/Bramtel/MiroVale").c_str()), 0);
  log.clear();
  EXPECT_EQ(xmlFolder(), preferences() + "/Bramtel/Bramtel/MiroVale");
  EXPECT_EQ(log.count('E', "Unable to create path"), 0);
  // The settings file is written through the data folder's link into elsewhere/data, while the
  // reported location keeps the path under preferences.
  ASSERT_TRUE(commands().settings("<settings/>"));
  EXPECT_TRUE(isRegularFile(elsewhere + "/data/Settings.xml"));
  ASSERT_TRUE(commands().settingsLocation());
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{
                                    {"Settings", "Location", preferences() + "/Bramtel/Bramtel/MiroVale/Settings.xml"}}));

  // The media folder is emptied: a link there is refused, so the folder it names is never emptied.
  std::string temp = preferences() + "/Bramtel/Temp";
  // Temp is replaced by a link to a real folder, so it must be refused as in the test above.
  removeTree(temp);
  ASSERT_EQ(symlink((elsewhere + "/media").c_str(), temp.c_str()), 0);
  log.clear();
  EXPECT_FALSE(tempLocation());
  EXPECT_EQ(log.countExact('E', "Unable to create path " + temp), 1);
  EXPECT_EQ(log.countExact('W', "Unable to create Temp"), 1);

  // A link in a folder everyone may write to is not the user's folder.
  removeTree(temp);
  // Mode 01777 lets everyone write to preferences, with the sticky bit set; the link at /Bramtel
  // is then refused and the error names /Bramtel, not Temp.
  chmod(preferences().c_str(), 01777);
  log.clear();
  EXPECT_FALSE(tempLocation());
  EXPECT_EQ(log.countExact('E', "Unable to create path " + preferences() + "/Bramtel"), 1);
  chmod(preferences().c_str(), 0700);
  // lchown to another user's id needs root, so this case runs only when the test runs as root.
  if (geteuid() == 0) {
    ASSERT_EQ(lchown((preferences() + "/Bramtel").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(tempLocation()) << "nor is a link of another user";
  }
}

TEST_F(DispatcherTest, ALevelThatCannotBeMadeAnswersNothing) {
  test::PermissionsBindRoot permissions;
  makeHelper();
  preferencesFolder();
  ASSERT_TRUE(createDirectory(preferences() + "/Bramtel"));
  // Mode 0500 leaves /Bramtel readable but not writable, so Temp cannot be made inside it and
  // exactly one error is logged.
  chmod((preferences() + "/Bramtel").c_str(), 0500);
  log.clear();
  EXPECT_FALSE(tempLocation());
  EXPECT_EQ(log.count('E', "Unable to create path"), 1);
  // Restored so the folder tree can be removed afterwards.
  chmod((preferences() + "/Bramtel").c_str(), 0700);
}

}  // namespace
}  // namespace mirovale

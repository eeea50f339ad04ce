#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/DispatcherFixture.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

TEST_F(DispatcherTest, FirstUseMakesEveryLevelOnce) {
  Helper& h = makeHelper();
  log.clear();
  auto folder = h.xmlFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, preferences() + "/Bramtel/Bramtel/MiroVale");
  EXPECT_TRUE(isDirectory(preferences() + "/Bramtel/Temp"));
  EXPECT_EQ(log.count('D', "Creating path"), 4);
  for (const char* level : {"/Bramtel", "/Bramtel/Temp", "/Bramtel/Bramtel", "/Bramtel/Bramtel/MiroVale"}) {
    EXPECT_EQ(log.countExact('D', "Creating path " + preferences() + level), 1) << level;
  }
  log.clear();
  EXPECT_EQ(h.xmlFolder(), folder);
  EXPECT_EQ(log.count('D', "Creating path"), 0);
}

TEST_F(DispatcherTest, AFileOrLinkWhereAFolderBelongsIsNotTakenForIt) {
  Helper& h = makeHelper();
  preferencesFolder();
  ASSERT_TRUE(h.createDirectory(preferences() + "/Bramtel"));
  std::ofstream(preferences() + "/Bramtel/Temp") << "a file";
  log.clear();
  EXPECT_FALSE(h.tempLocation());
  EXPECT_EQ(log.count('E', "Unable to create path " + preferences() + "/Bramtel/Temp"), 1);
  EXPECT_EQ(log.count('W', "Unable to create Temp"), 1);
  EXPECT_FALSE(h.xmlFolder());

  unlink((preferences() + "/Bramtel/Temp").c_str());
  std::string elsewhere = home + "/elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  symlink(elsewhere.c_str(), (preferences() + "/Bramtel/Temp").c_str());
  EXPECT_FALSE(h.tempLocation());
}

TEST_F(DispatcherTest, ALevelThatCannotBeMadeAnswersNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Helper& h = makeHelper();
  preferencesFolder();
  ASSERT_TRUE(h.createDirectory(preferences() + "/Bramtel"));
  chmod((preferences() + "/Bramtel").c_str(), 0500);
  log.clear();
  EXPECT_FALSE(h.tempLocation());
  EXPECT_EQ(log.count('E', "Unable to create path"), 1);
  chmod((preferences() + "/Bramtel").c_str(), 0700);
}

}  // namespace
}  // namespace mirovale

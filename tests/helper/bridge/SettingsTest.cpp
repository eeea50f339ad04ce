/*
 * Tests of the settings command and of settingslocation. The movie's settings markup is parsed and
 * written as Settings.xml in the MiroVale data folder. settingslocation sends that file's path, or
 * "false" while no file can be found. Markup that does not parse leaves the old file untouched. A
 * folder at the file's path, or no data folder at all, makes the save answer false with a warning.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Xml.h"
#include "support/DispatcherFixture.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

std::string settingsPath(const std::string& preferences) {
  return preferences + "/Bramtel/Bramtel/MiroVale/Settings.xml";
}

TEST_F(DispatcherTest, SettingsLocationIsFalseUntilSettingsAreWritten) {
  makeHelper();
  // settingslocation answers true even while it reports "false"; settings with no value answers
  // false and sends no event, so the three events come from the three location calls.
  EXPECT_TRUE(send("settingslocation"));
  EXPECT_FALSE(send("settings"));
  EXPECT_TRUE(send("settingslocation"));
  // The movie hands its settings over as markup inside the event.
  std::string event = "<bramtel><flashplayer version=\"2.0\"><event name=\"settings\"><Value>"
                      "<settings lang=\"fr\"><volume>3</volume><name>a &amp; b</name></settings>"
                      "</Value></event></flashplayer></bramtel>";
  // The Value's content is the settings element itself, and the call answers an empty string.
  EXPECT_EQ(view->call("bramteldata", {event}), "");
  EXPECT_GE(log.count('D', "runRequest returns YES"), 1);
  EXPECT_TRUE(send("settingslocation"));

  auto events = view->takeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (SimMovieView::Event{"Settings", "Location", "false"}));
  EXPECT_EQ(events[1], (SimMovieView::Event{"Settings", "Location", "false"}));
  EXPECT_EQ(events[2], (SimMovieView::Event{"Settings", "Location", settingsPath(preferences())}));

  auto written = XmlDocument::load(settingsPath(preferences()));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->root().attribute("lang"), "fr");
  // The second child is name, and the &amp; written by the movie reads back as a plain "a & b".
  EXPECT_EQ(written->root().childElements().at(1).textContent(), "a & b");
}

TEST_F(DispatcherTest, SettingsThatAreNotXmlKeepTheOldFile) {
  makeHelper();
  ASSERT_TRUE(commands().settings("<settings><v>1</v></settings>"));
  auto before = readFile(settingsPath(preferences()));
  // MovieValue() is a missing value; each bad value, including an empty one, logs one warning and
  // leaves the file byte for byte as it was.
  for (MovieValue bad : {MovieValue("not xml"), MovieValue("<a><b></a>"), MovieValue(""), MovieValue()}) {
    log.clear();
    EXPECT_FALSE(commands().settings(bad)) << bad.value_or("(none)");
    EXPECT_EQ(log.countExact('W', "Unable to parse XML settings"), 1) << bad.value_or("(none)");
    EXPECT_EQ(readFile(settingsPath(preferences())), before);
  }
}

TEST_F(DispatcherTest, SettingsThatCannotBeSavedAnswerNo) {
  makeHelper();
  // Making the file's path as folders puts a folder where Settings.xml belongs.
  std::filesystem::create_directories(settingsPath(preferences()));
  EXPECT_FALSE(commands().settings("<settings><v>2</v></settings>"));
  EXPECT_EQ(log.countExact('W', "Unable to save XML settings: " + settingsPath(preferences()) +
                                    ": a folder stands where a file is expected"),
            1);
}

TEST_F(DispatcherTest, WithoutADataFolderSettingsAreNeitherSavedNorFound) {
  makeHelper();
  preferencesFolder();
  // A file at /Bramtel means no data folder: the save is refused and the location reports "false".
  std::ofstream(preferences() + "/Bramtel") << "a file where the folder belongs";
  log.clear();
  EXPECT_FALSE(commands().settings("<settings/>"));
  EXPECT_EQ(log.count('W', "Unable to save XML settings"), 1);
  EXPECT_TRUE(commands().settingsLocation());
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{{"Settings", "Location", "false"}}));
}

}  // namespace
}  // namespace mirovale

// The presentation application's preferences: set when launching has finished, and at exit put
// back exactly as found where they differed, a missing key removed again.

#include <fstream>

#include "ShellFixture.h"
#include "platform/linux/FileUserDefaults.h"

namespace mirovale::test {
namespace {

constexpr const char* kPlaysWell = Controller::kPlaysWellKey;
constexpr const char* kMouse = Controller::kMouseVisibilityKey;

PropertyListValue value(const std::string& xml) { return *PropertyListValue::fromXml(xml); }
PropertyListValue integer(std::int64_t n) { return PropertyListValue::integer(n); }

struct PreferenceCase {
  const char* name;
  PropertyListDictionary start;
  PropertyListDictionary atExit;
  bool writtenAtExit;
};

// The case's name, also where a test listing prints the parameter.
void PrintTo(const PreferenceCase& c, std::ostream* out) { *out << c.name; }

class PresentationPreferences : public ShellTest, public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(PresentationPreferences, SetAtLaunchAndPutBackAtExitOnlyWhereTheyDiffered) {
  const PreferenceCase& c = GetParam();
  PropertyListDictionary start = c.start;
  start["Other"] = value("<array><string>kept</string></array>");
  defaults().domains[Controller::kKeynoteDomain] = start;

  load().finishLaunching({});
  PropertyListDictionary running = start;
  running.insert_or_assign(kPlaysWell, integer(1));
  running.insert_or_assign(kMouse, integer(2));
  EXPECT_EQ(defaults().domains[Controller::kKeynoteDomain], running);

  int writes = defaults().writes;
  application().terminate();
  EXPECT_TRUE(controller().hasTerminated());
  EXPECT_EQ(defaults().writes, writes + (c.writtenAtExit ? 1 : 0));
  PropertyListDictionary expected = c.atExit;
  expected["Other"] = start["Other"];
  EXPECT_EQ(defaults().domains[Controller::kKeynoteDomain], expected);

  // A second request to terminate writes nothing more.
  application().terminate();
  EXPECT_EQ(defaults().writes, writes + (c.writtenAtExit ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentationPreferences,
    ::testing::Values(
        PreferenceCase{"AlreadyOurs", {{kPlaysWell, integer(1)}, {kMouse, integer(2)}},
                       {{kPlaysWell, integer(1)}, {kMouse, integer(2)}}, false},
        PreferenceCase{"Missing", {}, {}, true},
        PreferenceCase{"OneMissing", {{kPlaysWell, integer(1)}}, {{kPlaysWell, integer(1)}}, true},
        PreferenceCase{"Negative", {{kPlaysWell, integer(-3)}, {kMouse, integer(-1)}},
                       {{kPlaysWell, integer(-3)}, {kMouse, integer(-1)}}, true},
        PreferenceCase{"Zero", {{kPlaysWell, integer(0)}, {kMouse, integer(0)}},
                       {{kPlaysWell, integer(0)}, {kMouse, integer(0)}}, true},
        PreferenceCase{"OtherTypes", {{kPlaysWell, value("<real>1.0</real>")}, {kMouse, value("<string>2</string>")}},
                       {{kPlaysWell, value("<real>1.0</real>")}, {kMouse, value("<string>2</string>")}}, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ShellTest, KeyThatWasAlreadyOursKeepsWhatItHoldsAtExit) {
  defaults().domains[Controller::kKeynoteDomain] = {{kPlaysWell, integer(1)}, {kMouse, integer(5)}};
  load().finishLaunching({});
  // Changed by someone else while the program runs.
  defaults().domains[Controller::kKeynoteDomain][kPlaysWell] = integer(7);
  application().terminate();
  EXPECT_EQ(defaults().domains[Controller::kKeynoteDomain],
            (PropertyListDictionary{{kPlaysWell, integer(7)}, {kMouse, integer(5)}}));
}

TEST_F(ShellTest, MissingDomainIsNeverWritten) {
  load().finishLaunching({});
  application().terminate();
  EXPECT_EQ(defaults().writes, 0);
  EXPECT_TRUE(defaults().domains.empty());
}

TEST_F(ShellTest, FailedWriteIsLogged) {
  defaults().domains[Controller::kKeynoteDomain] = {};
  defaults().failWrites = true;
  load().finishLaunching({});
  EXPECT_EQ(log.count('W', "Unable to write presentation preferences com.apple.iwork.keynote: disk full"), 1);
}

// The same on the preference files of this system: the domain's file is replaced whole, and what
// the program does not own in it stays as it was.
TEST_F(ShellTest, PreferenceFileIsPutBackAsItWas) {
  std::string folder = home + "/config";
  mkdir(folder.c_str(), 0700);
  std::string file = folder + "/com.apple.iwork.keynote.plist";
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>MouseVisibility</key><integer>-4</integer>"
                         "<key>Recent</key><array><string>a &amp; b</string><date>2024-01-02T03:04:05Z</date></array>"
                         "</dict></plist>";
  platform->userDefaults = std::make_unique<FileUserDefaults>(folder);

  load().finishLaunching({});
  auto running = readPropertyListDictionary(file);
  ASSERT_TRUE(running);
  EXPECT_TRUE(running->at(kPlaysWell).isInteger(1));
  EXPECT_TRUE(running->at(kMouse).isInteger(2));

  application().terminate();
  auto after = readPropertyListDictionary(file);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->count(kPlaysWell), 0u);
  EXPECT_TRUE(after->at(kMouse).isInteger(-4));
  EXPECT_EQ(after->at("Recent").xml(), "<array><string>a &amp; b</string><date>2024-01-02T03:04:05Z</date></array>");
}

}  // namespace
}  // namespace mirovale::test

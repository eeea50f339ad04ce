// The presentation application's preferences: set when launching has finished, and at exit put
// back exactly as found where they differed, a missing key removed again.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ShellFixture.h"
#include "platform/linux/FileUserDefaults.h"
#include "support/RunningProgram.h"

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

// What happened to files of the watched folder whose name holds `text`, as inotify reports it
// (the name and the event's mask), since the watch began.
std::vector<std::string> eventsOn(int inotify, const std::string& text) {
  std::vector<std::string> seen;
  alignas(inotify_event) char buffer[4096];
  ssize_t length;
  while ((length = read(inotify, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + length;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      std::string name = event->len ? event->name : "";
      if (name.find(text) != std::string::npos) seen.push_back(name + " " + std::to_string(event->mask));
      at += sizeof(inotify_event) + event->len;
    }
  }
  return seen;
}

// The main program on the simulations keeps its user defaults in memory: the presentation
// application's preferences file in the preferences folder is neither read nor written, at
// launch or at exit.
TEST(SimulatedProgram, LeavesAPlantedPresentationPreferencesFileUntouched) {
  std::string folder = makeTempFolder();
  std::string config = folder + "/config";
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  std::string file = config + "/" + Controller::kKeynoteDomain + ".plist";
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>PresentationModePlayWellWithOthers</key><integer>0</integer>"
      "<key>MouseVisibility</key><integer>-4</integer></dict></plist>\n";
  std::ofstream(file) << text;
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(inotify_add_watch(inotify, config.c_str(), IN_ALL_EVENTS), 0);

  RunningProgram program({},
                         {{"XDG_CONFIG_HOME", config},
                          {"MIROVALE_PLATFORM", "sim"},
                          {"MIROVALE_SIMULATE", std::nullopt},
                          {"DISPLAY", std::nullopt},
                          {"WAYLAND_DISPLAY", std::nullopt}},
                         folder);
  ASSERT_TRUE(program.started());
  program.write("startup\nloaded\n");
  program.closeInput();
  ASSERT_EQ(program.wait(60), 0) << program.errors();
  // The program chose its defaults before its log file was open, then reached the preferences.
  EXPECT_NE(program.errors().find("user defaults = sim (MIROVALE_PLATFORM=sim)"), std::string::npos)
      << program.errors();
  EXPECT_NE(program.log().find("No presentation preferences com.apple.iwork.keynote"), std::string::npos);

  EXPECT_EQ(eventsOn(inotify, Controller::kKeynoteDomain), std::vector<std::string>{});
  close(inotify);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale::test

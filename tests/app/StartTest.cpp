// The controller's start: its steps in order, the plug-in check and what a failed one stops.

#include <unistd.h>

#include "ShellFixture.h"

namespace mirovale::test {
namespace {

// Keeps standard error across a test that reopens it on a log file.
class StandardErrorKept {
 public:
  // A copy of descriptor 2 is taken before the test; the destructor puts it back with dup2 and
  // closes the copy, so later output reaches the original standard error rather than the log file.
  StandardErrorKept() : saved_(dup(STDERR_FILENO)) {}
  ~StandardErrorKept() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The index of the first log line holding the text, after `from`; -1 when there is none.
int logIndex(const LogCapture& log, const std::string& text, int from = -1) {
  auto lines = log.lines();
  for (size_t i = static_cast<size_t>(from + 1); i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(ShellTest, StartRunsItsStepsInOrder) {
  StandardErrorKept kept;
  defaults().domains[Controller::kKeynoteDomain] = {};
  // Loading with a log file path makes the program reopen standard error on that file, which is
  // why `kept` is created first.
  MainInterface& main = load({home + "/start.log"});
  main.finishLaunching({});

  // Creation, panel set-up and the end of launching, each step after the one before.
  int at = -1;
  // Each step is looked for only after the previous step's line, so a step that is missing, or
  // that was logged too early, gives -1 and fails the check.
  for (const char* step : {"Plug-in path " , "Log file " , "Log file opened", "Screen size", "Dispatcher ready",
                           "Application delegate set", "version 10.1.102.64", "Panel and movie view frame 0 0 1440 900",
                           "Movie view transparent", "Version=1.0.0", "Start-up variables voteOff=true",
                           "Loading movie", "Background update check", "Presentation preference"}) {
    int found = logIndex(log, step, at);
    EXPECT_GT(found, at) << "step " << step << " missing or out of order";
    // `at` moves only on a match, so one missing step does not hide the order of the steps after
    // it.
    if (found > at) at = found;
  }
  EXPECT_NE(logIndex(log, bundle + "/Contents/Resources/Flash Player.plugin"), -1);
  EXPECT_EQ(updater().backgroundChecks, 1);

  // What the movie view was told, in order.
  std::string resources = "file://" + bundle + "/Contents/Resources/";
  off_t movieBytes = 0;
  struct stat st;
  // The @loadMovie line ends with the movie's size in bytes, so the size is read from the bundle's
  // copy; it stays 0 if stat fails.
  if (stat((bundle + "/Contents/Resources/MainMenu.swf").c_str(), &st) == 0) movieBytes = st.st_size;
  std::vector<std::string> expected = {"@scaleMode 2",
                                       "@frame 0 0 1440 900",
                                       "@transparent YES",
                                       "@startupVariables voteOff=true",
                                       "@stop",
                                       "@loadMovie " + resources + "MainMenu.swf " + resources + " " +
                                           std::to_string(movieBytes)};
  // The whole transcript is compared, so any extra or reordered line fails.
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(main.window().frame(), (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(main.aboutWindow().versionTextField.stringValue, "Version 1.0.0");
  EXPECT_EQ(controller().helper().version(), "1.0.0");
  EXPECT_EQ(controller().helper().flashView(), view.get());

  // The movie's calls reach the dispatcher.
  view->runLine("startup");
  EXPECT_NE(indexOf(lines(), "LeftRightForLesson Value=Enable"), -1);
}

TEST_F(ShellTest, PanelIsATransparentKeyPanelAtTheScreenSaverLevel) {
  MainInterface& main = load();
  application().setWindowLevel(WindowLevel::Normal);
  // Activations are counted just before finishing launch, so the +2 below counts only what
  // ordering the panel front did.
  int activations = application().activations;
  main.finishLaunching({});

  TransparentWindow& panel = main.window();
  EXPECT_EQ(panel.styleMask(), TransparentWindow::kNonactivatingPanelMask);
  EXPECT_FALSE(panel.isOpaque());
  EXPECT_TRUE(panel.hasClearBackground());
  EXPECT_TRUE(panel.worksWhenModal());
  EXPECT_FALSE(panel.becomesKeyOnlyIfNeeded());
  EXPECT_TRUE(panel.isKeyWindow());
  EXPECT_TRUE(panel.isVisible());
  // Ordered front: the application is activated twice, and becoming key raised the panel.
  EXPECT_EQ(application().activations, activations + 2);
  EXPECT_EQ(application().windowLevel(), WindowLevel::ScreenSaver);

  // The about window becoming key changes nothing.
  application().setWindowLevel(WindowLevel::Normal);
  view->runLine("#menu about");
  EXPECT_EQ(application().windowLevel(), WindowLevel::Normal);
  ASSERT_EQ(alerts().shown.size(), 1u);
  EXPECT_EQ(alerts().shown[0].informativeText, "Version 1.0.0");
}

TEST_F(ShellTest, WithoutTheScreenThePanelHasNoSize) {
  platform->sim.screens().set({});
  MainInterface& main = load();
  EXPECT_EQ(main.window().frame(), Rect{});
  // With no screens the frame is all zeros, and its @frame line comes second, right after the
  // scale mode line at index 0.
  EXPECT_EQ(indexOf(lines(), "@frame 0 0 0 0"), 1);
}

TEST_F(ShellTest, MovieThatCannotBeLoadedLeavesAnEmptyPanel) {
  // Only the movie file is removed: loading logs the two failures, and the update check and the
  // running controller are untouched.
  ASSERT_TRUE(removeTree(bundle + "/Contents/Resources/MainMenu.swf"));
  load();
  EXPECT_EQ(log.countExact('W', "Unable to load movie"), 1);
  EXPECT_EQ(log.countExact('E', "loadMovie failed"), 1);
  EXPECT_EQ(indexOf(lines(), "@loadMovie"), -1);
  EXPECT_EQ(updater().backgroundChecks, 1);
  EXPECT_FALSE(controller().hasTerminated());
}

struct PluginCase {
  const char* name;
  std::optional<std::string> version;  // nothing: no plug-in bundle; "": no version key
  bool passes;
};

// The case's name, also where a test listing prints the parameter.
void PrintTo(const PluginCase& c, std::ostream* out) { *out << c.name; }

class PluginCheck : public ShellTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(PluginCheck, MissingOrOldPluginEndsTheProgramAfterAnAlert) {
  const PluginCase& c = GetParam();
  removeTree(bundle + "/Contents/Resources/Flash Player.plugin");
  // The plug-in made in SetUp was removed; makeBundle runs again on the same home and writes only
  // this case's plug-in, or none when the version is nothing.
  makeBundle(home, c.version);
  defaults().domains[Controller::kKeynoteDomain] = {{"MouseVisibility", PropertyListValue::integer(0)}};

  MainInterface& main = load();
  main.finishLaunching({bundle + "/Contents/Resources/lessons.mrz"});
  // The loop is run so that work scheduled after launching, such as the alert and the request to
  // end, has its chance.
  loop().runFor(2);

  if (c.passes) {
    EXPECT_TRUE(alerts().shown.empty());
    EXPECT_EQ(application().terminateRequests, 0);
    EXPECT_NE(indexOf(lines(), "@loadMovie"), -1);
    return;
  }
  ASSERT_EQ(alerts().shown.size(), 1u);
  EXPECT_EQ(alerts().shown[0].messageText, "Couldn't locate plugin");
  EXPECT_EQ(alerts().shown[0].informativeText, "Couldn't locate Flash Player.plugin version 10.1 or higher");
  EXPECT_EQ(alerts().shown[0].defaultButton, "OK");
  EXPECT_EQ(application().terminateRequests, 1);
  EXPECT_TRUE(controller().hasTerminated());
  // Nothing after the check: no movie, no update check, no launch, presentation preferences untouched.
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(updater().backgroundChecks, 0);
  EXPECT_EQ(defaults().writes, 0);
  EXPECT_FALSE(controller().helper().area<LibraryArea>()->cachedPath());
}

INSTANTIATE_TEST_SUITE_P(Versions, PluginCheck,
                         ::testing::Values(PluginCase{"Shipped", "10.1.102.64", true},
                                           PluginCase{"Exactly", "10.1", true},
                                           PluginCase{"TenTen", "10.10", true},
                                           PluginCase{"Eleven", "11.2.202", true},
                                           PluginCase{"TenNine", "10.0.45.2", false},
                                           PluginCase{"Nine", "9.0.246", false},
                                           PluginCase{"NotANumber", "abc", false},
                                           PluginCase{"NoVersionKey", "", false},
                                           PluginCase{"NoPlugin", std::nullopt, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mirovale::test

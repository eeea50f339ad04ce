// What every workspace promises, run on the recording simulation and on the spawning workspace,
// whose programs and opener (xdg-open, found first on PATH) are stand-ins that record the
// arguments they were started with.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux/SpawnWorkspace.h"
#include "platform/sim/SimWorkspace.h"
#include "support/BackingName.h"
#include "support/EnvScope.h"
#include "support/RecordedRuns.h"

namespace mirovale {
namespace {

using Arguments = std::vector<std::string>;

// Programs and files a test names: they exist for both backings, only the real one runs them.
class Folder : public test::RecordedRuns {
 public:
  // writeStandIn places recording programs at every program path the tests use, xdg-open among
  // them, and the test also writes a file whose name has a space in it.
  Folder() {
    for (const char* program : {"/bin/mv-contract-tool", "/bin/xdg-open", "/Tool.app/Contents/MacOS/Tool"}) {
      writeStandIn(path() + program);
    }
    std::ofstream(path() + "/my lesson.mrz") << "lesson";
  }
  const std::string& path() const { return folder(); }
};

class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  explicit SimDriver(const Folder&) {}
  Workspace& workspace() { return workspace_; }
  // The arguments of what was started or opened since the last question.
  std::vector<Arguments> ran(std::size_t) {
    std::vector<Arguments> runs;
    for (const auto& launch : workspace_.launches) runs.push_back(launch.arguments);
    for (const auto& file : workspace_.openedFiles) runs.push_back({file});
    for (const auto& url : workspace_.openedURLs) runs.push_back({url});
    workspace_.launches.clear();
    workspace_.openedFiles.clear();
    workspace_.openedURLs.clear();
    return runs;
  }

 private:
  SimWorkspace workspace_;
};

class SpawnDriver {
 public:
  static constexpr const char* kName = "Spawn";
  // For the driver's lifetime PATH starts with the folder's bin, so xdg-open and programs named
  // without a path resolve to the recording programs.
  explicit SpawnDriver(const Folder& folder)
      : folder_(folder), path_("PATH", (folder.path() + "/bin:" + systemPath()).c_str()) {}
  Workspace& workspace() { return workspace_; }
  // Asks the folder for the runs it has recorded; count is how many runs the test expects.
  std::vector<Arguments> ran(std::size_t count) { return folder_.take(count); }

 private:
  static std::string systemPath() {
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin:/bin follows the folder's bin.
    return path ? path : "/usr/bin:/bin";
  }
  const Folder& folder_;
  test::EnvScope path_;  // the stand-ins first
  SpawnWorkspace workspace_;
};

template <typename Driver>
class WorkspaceContract : public ::testing::Test {
 protected:
  Workspace& workspace() { return driver.workspace(); }
  // folder is declared before driver, so it exists when driver is constructed from it.
  Folder folder;
  Driver driver{folder};
};

using Backings = ::testing::Types<SimDriver, SpawnDriver>;
TYPED_TEST_SUITE(WorkspaceContract, Backings, test::BackingName);

TYPED_TEST(WorkspaceContract, LaunchesApplicationsWithTheirArgumentsAsGiven) {
  struct Case {
    const char* name;
    std::string application;
    Arguments arguments;
  };
  // The arguments hold spaces, shell syntax, an option-like word and an empty string, and each
  // must arrive exactly as given, with nothing split, expanded or dropped. The bundle case names
  // Tool.app, whose program sits under Contents/MacOS.
  const Case cases[] = {
      {"a program by its path", this->folder.path() + "/bin/mv-contract-tool",
       {"plain", "two words", "$(touch x); `y`", "--option=1", ""}},
      {"a program on PATH by name", "mv-contract-tool", {"x"}},
      {"an application bundle", this->folder.path() + "/Tool.app", {this->folder.path()}},
      {"an application with no arguments", "mv-contract-tool", {}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_TRUE(this->workspace().launchApplication(c.application, c.arguments, &error)) << c.name << ": " << error;
    // Each launch must record exactly one run carrying exactly the given arguments.
    EXPECT_EQ(this->driver.ran(1), std::vector<Arguments>{c.arguments}) << c.name;
  }
}

TYPED_TEST(WorkspaceContract, OpensFilesAndURLsAsOneArgumentEach) {
  std::string file = this->folder.path() + "/my lesson.mrz";
  std::string error;
  EXPECT_TRUE(this->workspace().openFile(file, &error)) << error;
  EXPECT_EQ(this->driver.ran(1), std::vector<Arguments>{{file}});
  // The URL holds shell syntax, a space and ampersands, yet must still reach the opener as a
  // single argument.
  for (std::string url : {"https://example.org/guide?a=1&b=$(x) y", "mailto:teacher@example.org"}) {
    EXPECT_TRUE(this->workspace().openURL(url, &error)) << url << ": " << error;
    EXPECT_EQ(this->driver.ran(1), std::vector<Arguments>{{url}}) << url;
  }
}

TYPED_TEST(WorkspaceContract, RefusesWhatNamesNothingAndStartsNothing) {
  using Request = bool (*)(Workspace&, const std::string&, std::string*);
  // Captureless lambdas convert to the function pointer type, so all three kinds of request fit in
  // one case table.
  Request launch = [](Workspace& w, const std::string& v, std::string* e) { return w.launchApplication(v, {}, e); };
  Request openFile = [](Workspace& w, const std::string& v, std::string* e) { return w.openFile(v, e); };
  Request openURL = [](Workspace& w, const std::string& v, std::string* e) { return w.openURL(v, e); };
  struct Case {
    const char* name;
    Request request;
    std::string value;
  };
  // The NUL case gives length 18 so that the string keeps the NUL and the byte after it. Values
  // starting with -- are refused because they would read as options.
  const Case cases[] = {
      {"no application", launch, ""},
      {"an application name with a NUL", launch, std::string("mv-contract-tool\0x", 18)},
      {"an application by a relative path", launch, "bin/mv-contract-tool"},
      {"a relative file", openFile, "lessons/my lesson.mrz"},
      {"a file that reads as an option", openFile, "--help"},
      {"no file", openFile, ""},
      {"a URL that reads as an option", openURL, "--help"},
      {"a URL without a scheme", openURL, "example.org/guide"},
      {"a URL with an empty scheme", openURL, ":guide"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(c.request(this->workspace(), c.value, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name << ": the reason is given";
  }
  // ran(0) checks that no run was recorded across all the refused cases.
  EXPECT_TRUE(this->driver.ran(0).empty()) << "nothing was started";
}

}  // namespace
}  // namespace mirovale

// What every workspace promises, run on the recording simulation and on the spawning workspace,
// whose programs and opener (xdg-open, found first on PATH) are stand-ins that record the
// arguments they were started with.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Files.h"
#include "platform/linux/SpawnWorkspace.h"
#include "platform/sim/SimWorkspace.h"
#include "support/BackingName.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

using Arguments = std::vector<std::string>;

// Programs and files a test names: they exist for both backings, only the real one runs them.
class Folder {
 public:
  Folder() : path_(test::makeTempFolder()) {
    std::filesystem::create_directories(path_ + "/bin");
    std::filesystem::create_directories(path_ + "/runs");
    std::filesystem::create_directories(path_ + "/Tool.app/Contents/MacOS");
    for (const char* program : {"/bin/mv-contract-tool", "/bin/xdg-open", "/Tool.app/Contents/MacOS/Tool"}) {
      writeStandIn(path_ + program);
    }
    std::ofstream(path_ + "/my lesson.mrz") << "lesson";
  }
  ~Folder() { removeTree(path_); }
  const std::string& path() const { return path_; }

  // The arguments of each run of a stand-in, once that many runs have written them (with none
  // expected, the runs that came within the time).
  std::vector<Arguments> runs(std::size_t count, double seconds = 10) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::string> files;
    while (true) {
      files.clear();
      for (const auto& name : folderEntries(path_ + "/runs"))
        if (name.ends_with(".run")) files.push_back(path_ + "/runs/" + name);
      if ((count > 0 && files.size() >= count) || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<Arguments> runs;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      Arguments arguments;
      for (std::string a; std::getline(in, a, '\0');) arguments.push_back(a);
      runs.push_back(arguments);
      std::filesystem::remove(file);
    }
    return runs;
  }

 private:
  // Writes its arguments, each ended by a NUL, to a file of its own that appears whole.
  void writeStandIn(const std::string& program) const {
    std::ofstream(program) << "#!/bin/sh\nout='" << path_ << "/runs/'$$\n"
                           << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                           << "mv \"$out.tmp\" \"$out.run\"\n";
    chmod(program.c_str(), 0755);
  }
  std::string path_;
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
  explicit SpawnDriver(const Folder& folder) : folder_(folder) {
    const char* path = std::getenv("PATH");
    if (path) savedPath_ = path;
    setenv("PATH", (folder.path() + "/bin:" + savedPath_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~SpawnDriver() {
    if (savedPath_) setenv("PATH", savedPath_->c_str(), 1);
    else unsetenv("PATH");
  }
  Workspace& workspace() { return workspace_; }
  // None expected: waits a little for runs that should not come.
  std::vector<Arguments> ran(std::size_t count) { return folder_.runs(count, count == 0 ? 0.3 : 10); }

 private:
  const Folder& folder_;
  std::optional<std::string> savedPath_;
  SpawnWorkspace workspace_;
};

template <typename Driver>
class WorkspaceContract : public ::testing::Test {
 protected:
  Workspace& workspace() { return driver.workspace(); }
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
    EXPECT_EQ(this->driver.ran(1), std::vector<Arguments>{c.arguments}) << c.name;
  }
}

TYPED_TEST(WorkspaceContract, OpensFilesAndURLsAsOneArgumentEach) {
  std::string file = this->folder.path() + "/my lesson.mrz";
  std::string error;
  EXPECT_TRUE(this->workspace().openFile(file, &error)) << error;
  EXPECT_EQ(this->driver.ran(1), std::vector<Arguments>{{file}});
  for (std::string url : {"https://example.org/guide?a=1&b=$(x) y", "mailto:teacher@example.org"}) {
    EXPECT_TRUE(this->workspace().openURL(url, &error)) << url << ": " << error;
    EXPECT_EQ(this->driver.ran(1), std::vector<Arguments>{{url}}) << url;
  }
}

TYPED_TEST(WorkspaceContract, RefusesWhatNamesNothingAndStartsNothing) {
  using Request = bool (*)(Workspace&, const std::string&, std::string*);
  Request launch = [](Workspace& w, const std::string& v, std::string* e) { return w.launchApplication(v, {}, e); };
  Request openFile = [](Workspace& w, const std::string& v, std::string* e) { return w.openFile(v, e); };
  Request openURL = [](Workspace& w, const std::string& v, std::string* e) { return w.openURL(v, e); };
  struct Case {
    const char* name;
    Request request;
    std::string value;
  };
  const Case cases[] = {
      {"no application", launch, ""},
      {"an application name with a NUL", launch, std::string("mv-contract-tool\0x", 18)},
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
  EXPECT_TRUE(this->driver.ran(0).empty()) << "nothing was started";
}

}  // namespace
}  // namespace mirovale

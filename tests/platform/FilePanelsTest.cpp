#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "platform/linux/ZenityFilePanels.h"
#include "platform/sim/SimFilePanels.h"
#include "support/BackingName.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The zenity backing runs a stand-in program with zenity's interface: it records its arguments
// and prints the answer it is given ("cancel" ends with status 1, as zenity does).
constexpr char kStandIn[] = R"(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/arguments"
answer=$(cat "$dir/answer")
case "$answer" in
  cancel) exit 1 ;;
  broken) exit 5 ;;
esac
printf '%s\n' "$answer"
)";

class ZenityDriver {
 public:
  static constexpr const char* kName = "Zenity";
  ZenityDriver() {
    folder_ = test::makeTempFolder();
    program_ = folder_ + "/zenity";
    std::ofstream(program_) << kStandIn;
    chmod(program_.c_str(), 0755);
    if (const char* display = std::getenv("DISPLAY")) savedDisplay_ = display;
    setenv("DISPLAY", ":99", 1);
    std::string reason;
    panels_ = ZenityFilePanels::create(&reason, program_);
  }
  ~ZenityDriver() {
    if (savedDisplay_) setenv("DISPLAY", savedDisplay_->c_str(), 1);
    else unsetenv("DISPLAY");
    removeTree(folder_);
  }
  FilePanels& panels() { return *panels_; }
  void answer(const std::string& text) { std::ofstream(folder_ + "/answer") << text; }
  void answer(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : "\n") + path;
    answer(text);
  }
  void cancel() { answer("cancel"); }
  std::vector<std::string> arguments() const {
    std::ifstream in(folder_ + "/arguments", std::ios::binary);
    std::vector<std::string> out;
    std::string a;
    while (std::getline(in, a, '\0')) out.push_back(a);
    return out;
  }
  const std::string& program() const { return program_; }

 private:
  std::string folder_, program_;
  std::optional<std::string> savedDisplay_;
  std::unique_ptr<ZenityFilePanels> panels_;
};

class SimDriver {
 public:
  static constexpr const char* kName = "Sim";
  FilePanels& panels() { return panels_; }
  void answer(const std::string& text) { panels_.answerLine(text); }
  void answer(const std::vector<std::string>& paths) {
    panels_.answerLine(paths.front());
    for (size_t i = 1; i < paths.size(); ++i) panels_.addToAnswerLine(paths[i]);
  }
  void cancel() { panels_.answerLine("cancel"); }

 private:
  SimFilePanels panels_;
};

// What every backing promises.
template <typename Driver>
class FilePanelsContract : public ::testing::Test {
 protected:
  Driver driver;
};
using Backings = ::testing::Types<SimDriver, ZenityDriver>;
TYPED_TEST_SUITE(FilePanelsContract, Backings, test::BackingName);

TYPED_TEST(FilePanelsContract, ASavePanelAnswersThePathWithAnAllowedType) {
  SavePanelRequest request{"Save MiroVale lesson file", "", {"mrz"}, "/home/t", ""};
  struct Case {
    const char* answer;
    std::optional<std::string> path;
  };
  for (Case c : {Case{"/t/lesson.mrz", "/t/lesson.mrz"}, Case{"/t/lesson.MRZ", "/t/lesson.MRZ"},
                 Case{"/t/lesson", "/t/lesson.mrz"}, Case{"/t/my lesson.txt", "/t/my lesson.txt.mrz"},
                 Case{"/t/.mrz", "/t/.mrz.mrz"}, Case{"cancel", std::nullopt}}) {
    this->driver.answer(c.answer);
    EXPECT_EQ(this->driver.panels().runSavePanel(request), c.path) << c.answer;
  }
}

TYPED_TEST(FilePanelsContract, AnOpenPanelAnswersTheChosenPathOrNothing) {
  OpenPanelRequest request{"Select Image File", {"jpg", "png"}, "/home/t", "", false};
  this->driver.answer("/t/a picture.png");
  EXPECT_EQ(this->driver.panels().runOpenPanel(request), std::vector<std::string>{"/t/a picture.png"});
  this->driver.cancel();
  EXPECT_FALSE(this->driver.panels().runOpenPanel(request));
}

TYPED_TEST(FilePanelsContract, AnOpenPanelForSeveralFilesAnswersThemInTheirOrder) {
  OpenPanelRequest request{"Select Image File(s)", {"jpg"}, "/home/t", "", true};
  std::vector<std::string> paths = {"/t/b picture.jpg", "/t/a.jpg", "/t/c|d.jpg"};
  this->driver.answer(paths);
  EXPECT_EQ(this->driver.panels().runOpenPanel(request), paths);
}

TYPED_TEST(FilePanelsContract, AFolderPanelAnswersTheChosenFolder) {
  OpenPanelRequest request{"", {}, "/home/t", "", false, true};
  this->driver.answer("/t/My Photos");
  EXPECT_EQ(this->driver.panels().runOpenPanel(request), std::vector<std::string>{"/t/My Photos"});
}

TEST(ZenityFilePanels, AFolderPanelAsksForADirectory) {
  ZenityDriver driver;
  driver.answer("/t/album");
  OpenPanelRequest request{"", {"jpg"}, "/home/t", "", false, true};
  driver.panels().runOpenPanel(request);
  EXPECT_EQ(driver.arguments(),
            (std::vector<std::string>{"--file-selection", "--title=", "--filename=/home/t/", "--directory"}));
}

TEST(ZenityFilePanels, RunsZenityWithAnArgumentVector) {
  ZenityDriver driver;
  driver.answer("/t/x.png");
  SavePanelRequest save{"Save Image", "Save an image file", {"jpg", "png"}, "/home/t", ""};
  driver.panels().runSavePanel(save);
  EXPECT_EQ(driver.arguments(),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save Image",
                                      "--filename=/home/t/", "--file-filter=jpg png | *.jpg *.JPG *.png *.PNG"}));

  // A title or a name with shell characters is one argument like any other.
  OpenPanelRequest open{"Select File(s) $(touch x); `y`", {}, "/home/t", "*.mrz", true};
  driver.answer("/t/first\n/t/second");
  EXPECT_EQ(driver.panels().runOpenPanel(open), (std::vector<std::string>{"/t/first", "/t/second"}));
  EXPECT_EQ(driver.arguments(),
            (std::vector<std::string>{"--file-selection", "--title=Select File(s) $(touch x); `y`",
                                      "--filename=/home/t/*.mrz", "--multiple", "--separator=\n"}));

  test::LogCapture log;
  driver.answer("broken");
  EXPECT_FALSE(driver.panels().runOpenPanel(open));
  EXPECT_EQ(log.count('W', "ended abnormally"), 1);
}

TEST(ZenityFilePanels, DeclinesWithoutADisplayOrTheProgram) {
  ZenityDriver driver;  // makes the stand-in, and puts DISPLAY back at the end
  std::string reason;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(ZenityFilePanels::create(&reason, driver.program()));
  EXPECT_EQ(reason, "no display");
  setenv("DISPLAY", ":99", 1);
  EXPECT_FALSE(ZenityFilePanels::create(&reason, std::string("/nonexistent/zenity")));
  EXPECT_EQ(reason, "zenity is not installed");
}

TEST(SimFilePanels, AnswersInOrderAndCancelsWhenNoneIsWaiting) {
  SimFilePanels panels;
  test::LogCapture log;
  panels.answerLine("/a.png");
  panels.answerLine("cancel");
  panels.answerLine("");
  EXPECT_EQ(log.count('W', "needs a path"), 1);
  OpenPanelRequest request{"t", {}, "/", "", false};
  EXPECT_EQ(panels.runOpenPanel(request), std::vector<std::string>{"/a.png"});
  EXPECT_FALSE(panels.runOpenPanel(request));
  EXPECT_FALSE(panels.runOpenPanel(request));
  EXPECT_EQ(panels.requests.size(), 3u);
}

TEST(SimFilePanels, FurtherPathsJoinTheLastAnswerAndAPanelForOneFileTakesTheFirst) {
  SimFilePanels panels;
  test::LogCapture log;
  panels.addToAnswerLine("/nothing-before.png");
  EXPECT_EQ(log.count('W', "#panel+"), 1);
  panels.answerLine("/a.png");
  panels.addToAnswerLine("/b.png");
  panels.answerLine("/c.png");
  panels.addToAnswerLine("/d.png");
  EXPECT_EQ(panels.pendingAnswers(), 2u);
  OpenPanelRequest several{"t", {}, "/", "", true};
  EXPECT_EQ(panels.runOpenPanel(several), (std::vector<std::string>{"/a.png", "/b.png"}));
  OpenPanelRequest one{"t", {}, "/", "", false};
  EXPECT_EQ(panels.runOpenPanel(one), std::vector<std::string>{"/c.png"});
}

}  // namespace
}  // namespace mirovale

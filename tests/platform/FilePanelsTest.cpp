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

void PrintTo(const SavePanelChoice& choice, std::ostream* out) {
  *out << choice.path << (choice.replace ? " (replace)" : " (keep)");
}

namespace {

// The zenity backing runs a stand-in program with zenity's interface: it records its arguments
// and prints the answer it is given ("cancel" ends with status 1, as zenity does). A question
// is answered yes (status 0) or no (status 1) as the file "agree" says.
constexpr char kStandIn[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
if [ "$1" = --question ]; then
  for a in "$@"; do printf '%s\0' "$a"; done > "$dir/question"
  [ "$(cat "$dir/agree")" = yes ]
  exit
fi
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/arguments"
answer=$(cat "$dir/answer")
case "$answer" in
  cancel) exit 1 ;;
  broken) exit 5 ;;
esac
printf '%s\n' "$answer"
)sh";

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
  void cancel() { answer("cancel"); }
  // How the user answers when asked whether to replace a file.
  void agreeToReplace(bool agree) { std::ofstream(folder_ + "/agree") << (agree ? "yes" : "no"); }
  std::vector<std::string> arguments(const char* which = "arguments") const {
    std::ifstream in(folder_ + "/" + which, std::ios::binary);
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
  // A "#panel" line; an agreement to replace can only be scripted by a test.
  void answer(const std::string& text) {
    if (agree_) panels_.answer(text, true);
    else panels_.answerLine(text);
  }
  void cancel() { panels_.answerLine("cancel"); }
  void agreeToReplace(bool agree) { agree_ = agree; }

 private:
  SimFilePanels panels_;
  bool agree_ = false;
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
    auto choice = this->driver.panels().runSavePanel(request);
    EXPECT_EQ(choice ? std::optional<std::string>(choice->path) : std::nullopt, c.path) << c.answer;
    EXPECT_FALSE(choice && choice->replace) << c.answer << ": nothing there to replace";
  }
}

TYPED_TEST(FilePanelsContract, AFileAtTheFinalNameIsReplacedOnlyWithTheUsersAgreement) {
  std::string folder = test::makeTempFolder();
  std::ofstream(folder + "/mine.bxv") << "an earlier recording";
  SavePanelRequest request{"Save", "Save MiroVale Video", {"bxv", "flv"}, folder, ""};
  for (bool agree : {true, false}) {
    this->driver.agreeToReplace(agree);
    // The name typed has no extension; the one added makes it the name of the file there.
    this->driver.answer(folder + "/mine");
    EXPECT_EQ(this->driver.panels().runSavePanel(request), (SavePanelChoice{folder + "/mine.bxv", agree})) << agree;
    this->driver.answer(folder + "/new");
    EXPECT_EQ(this->driver.panels().runSavePanel(request), (SavePanelChoice{folder + "/new.bxv", false})) << agree;
  }
  removeTree(folder);
}

TYPED_TEST(FilePanelsContract, AnOpenPanelAnswersTheChosenPathOrNothing) {
  OpenPanelRequest request{"Select Image File", {"jpg", "png"}, "/home/t", "", false};
  this->driver.answer("/t/a picture.png");
  EXPECT_EQ(this->driver.panels().runOpenPanel(request), std::vector<std::string>{"/t/a picture.png"});
  this->driver.cancel();
  EXPECT_FALSE(this->driver.panels().runOpenPanel(request));
}

TEST(ZenityFilePanels, RunsZenityWithAnArgumentVector) {
  ZenityDriver driver;
  driver.answer("/t/x.png");
  SavePanelRequest save{"Save Image", "Save an image file", {"jpg", "png"}, "/home/t", ""};
  driver.panels().runSavePanel(save);
  EXPECT_EQ(driver.arguments(),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save Image",
                                      "--filename=/home/t/", "--file-filter=jpg png | *.jpg *.JPG *.png *.PNG"}));

  // The question about a file at the name with its extension added names that file.
  std::string folder = test::makeTempFolder();
  std::ofstream(folder + "/x.jpg") << "picture";
  driver.agreeToReplace(false);
  driver.answer(folder + "/x");
  driver.panels().runSavePanel(save);
  auto question = driver.arguments("question");
  ASSERT_GE(question.size(), 4u);
  EXPECT_EQ(question[3], "--text=A file named \"x.jpg\" already exists. Do you want to replace it?\n\nIt is in " +
                            folder + ". Replacing it overwrites what it holds.");
  removeTree(folder);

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

}  // namespace
}  // namespace mirovale

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/ZenityFilePanels.h"
#include "platform/sim/SimFilePanels.h"
#include "support/BackingName.h"
#include "support/Desktop.h"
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
printf '%s' "${LC_ALL-unset} ${LC_CTYPE-unset} ${LANG-unset}" > "$dir/locale"
answer=$(cat "$dir/answer")
case "$answer" in
  cancel) exit 1 ;;
  broken) exit 5 ;;
esac
cat "$dir/answer"
printf '\n'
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
  void answer(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : "//") + path;
    answer(text);
  }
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
  const std::string& folder() const { return folder_; }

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
  void answer(const std::vector<std::string>& paths) {
    panels_.answerLine(paths.front());
    for (size_t i = 1; i < paths.size(); ++i) panels_.addToAnswerLine(paths[i]);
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

TYPED_TEST(FilePanelsContract, AnOpenPanelForSeveralFilesAnswersThemInTheirOrder) {
  OpenPanelRequest request{"Select Image File(s)", {"jpg"}, "/home/t", "", true};
  std::vector<std::string> paths = {"/t/b picture.jpg", "/t/a.jpg", "/t/c|d.jpg", "/t/new\nline.jpg", "/t/end\n"};
  this->driver.answer(paths);
  EXPECT_EQ(this->driver.panels().runOpenPanel(request), paths);
}

TYPED_TEST(FilePanelsContract, AChosenNameArrivesWholeWhateverItHolds) {
  for (bool several : {false, true}) {
    OpenPanelRequest request{"Select Image File", {"jpg"}, "/home/t", "", several};
    for (std::string path : {"/t/new\nline.jpg", "/t/two\n\nlines\n", "/t/\xe5\x86\x99\xe7\x9c\x9f|.jpg"}) {
      this->driver.answer(std::vector<std::string>{path});
      EXPECT_EQ(this->driver.panels().runOpenPanel(request), std::vector<std::string>{path}) << several;
    }
  }
  OpenPanelRequest folder{"", {}, "/home/t", "", false, true};
  this->driver.answer(std::vector<std::string>{"/t/Class\n2024"});
  EXPECT_EQ(this->driver.panels().runOpenPanel(folder), std::vector<std::string>{"/t/Class\n2024"});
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
            (std::vector<std::string>{"--file-selection", "--title=", "--filename=/home/t/", "--directory",
                                      "--name=MiroValeDialog"}));
}

TEST(ZenityFilePanels, RunsZenityWithAnArgumentVector) {
  ZenityDriver driver;
  driver.answer("/t/x.png");
  SavePanelRequest save{"Save Image", "Save an image file", {"jpg", "png"}, "/home/t", ""};
  driver.panels().runSavePanel(save);
  EXPECT_EQ(driver.arguments(),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save Image",
                                      "--filename=/home/t/", "--file-filter=jpg png | *.jpg *.JPG *.png *.PNG",
                                      "--name=MiroValeDialog"}));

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
  driver.answer("/t/first///t/second");
  EXPECT_EQ(driver.panels().runOpenPanel(open), (std::vector<std::string>{"/t/first", "/t/second"}));
  EXPECT_EQ(driver.arguments(),
            (std::vector<std::string>{"--file-selection", "--title=Select File(s) $(touch x); `y`",
                                      "--filename=/home/t/*.mrz", "--multiple", "--separator=//",
                                      "--name=MiroValeDialog"}));

  test::LogCapture log;
  driver.answer("broken");
  EXPECT_FALSE(driver.panels().runOpenPanel(open));
  EXPECT_EQ(log.count('W', "ended abnormally"), 1);
}

TEST(ZenityFilePanels, PathsArePrintedInUtf8WhateverTheLocale) {
  // zenity prints a name its character locale cannot hold as question marks.
  ZenityDriver driver;
  driver.answer("/t/x.png");
  OpenPanelRequest request{"t", {}, "/home/t", "", false};
  auto localeFor = [&](const char* all, const char* ctype, const char* lang) {
    for (auto [name, value] : {std::pair{"LC_ALL", all}, {"LC_CTYPE", ctype}, {"LANG", lang}}) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    driver.panels().runOpenPanel(request);
    return readFile(driver.folder() + "/locale").value_or("");
  };
  const char* saved[] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")};
  std::string keep[3];
  for (int i = 0; i < 3; ++i) keep[i] = saved[i] ? saved[i] : "";
  EXPECT_EQ(localeFor(nullptr, nullptr, nullptr), "unset C.UTF-8 unset");
  EXPECT_EQ(localeFor(nullptr, nullptr, "C"), "unset C.UTF-8 C");
  EXPECT_EQ(localeFor("POSIX", nullptr, "de_DE.UTF-8"), "unset C.UTF-8 POSIX");
  EXPECT_EQ(localeFor(nullptr, nullptr, "de_DE.UTF-8"), "unset unset de_DE.UTF-8");
  EXPECT_EQ(localeFor("fr_FR.utf8", nullptr, nullptr), "fr_FR.utf8 unset unset");
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

// The real zenity on a private desktop with a window manager, where a user thread types a name
// into the save panel and answers the question that may follow.
class ZenityOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_unique<test::Desktop>(test::Desktop::Manager::openbox);
    if (!desktop->available()) GTEST_SKIP() << desktop->why();
    std::string why;
    panels = ZenityFilePanels::create(&why);
    poster = XTestKeyPoster::create(&why);
    if (!panels || !poster) GTEST_SKIP() << why;
    folder = test::makeTempFolder();
  }
  void TearDown() override {
    if (!folder.empty()) removeTree(folder);
  }

  void press(std::uint16_t keyCode, std::uint64_t modifiers = 0) {
    poster->postKey(keyCode, true, modifiers);
    poster->postKey(keyCode, false, modifiers);
  }

  // Runs the save panel while the user types the name (keys of their virtual key codes) and
  // Return, then answers a question about replacing a file, if one comes: `replace` presses the
  // Replace button, anything else closes it. The question's text is read back into *asked. A
  // panel the user cannot finish is ended, so that a test never hangs on one.
  std::optional<SavePanelChoice> save(const SavePanelRequest& request, const std::vector<std::uint16_t>& name,
                                      bool replace, std::optional<std::string>* asked) {
    std::atomic<bool> done{false};
    std::thread user([&] {
      auto& client = desktop->client();
      test::XClient::WindowId open = 0;  // the window to end if the user cannot finish
      auto waitForEnd = [&](const char* what) {
        for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        ADD_FAILURE() << what;
        if (pid_t pid = open ? client.pidOf(open) : 0; pid > 0) kill(pid, SIGTERM);
      };
      open = client.waitForWindowOfClass("Zenity", 30);
      if (!open) return waitForEnd("no save panel appeared");
      client.waitUntilActive(open, 5);
      for (auto key : name) press(key);
      // The chooser may complete a typed name to a file's name; the completion is selected text
      // after the cursor, and Delete takes it away.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      press(117);  // Delete
      press(36);   // Return
      if (!asked) return waitForEnd("the save panel did not close");
      // The question is another zenity's window: the chooser's windows go as it ends.
      auto chooser = open;
      pid_t chooserPid = client.pidOf(chooser);
      open = 0;
      for (int i = 0; i < 30 && !open; ++i) {
        auto window = client.waitForWindowOfClass("Zenity", 1, chooser);
        if (window && client.pidOf(window) != chooserPid) open = window;
      }
      if (!open) {
        open = chooser;
        return waitForEnd("no question appeared");
      }
      client.waitUntilActive(open, 5);
      press(48);                      // Tab, to the text
      press(0, kKeyModifierControl);  // Ctrl+A
      press(8, kKeyModifierControl);  // Ctrl+C
      *asked = client.selectionText("CLIPBOARD", 10);
      if (replace) {
        press(48, kKeyModifierShift);  // back to the default button, Replace
        press(36);
      } else {
        press(53);  // Escape
      }
      waitForEnd("the question did not close");
    });
    auto choice = panels->runSavePanel(request);
    done = true;
    user.join();
    return choice;
  }

  // Runs the open panel while the user confirms what it shows selected, after selecting every
  // file with Ctrl+A when `all`.
  std::optional<std::vector<std::string>> open(const OpenPanelRequest& request, bool all) {
    std::atomic<bool> done{false};
    std::thread user([&] {
      auto& client = desktop->client();
      auto window = client.waitForWindowOfClass("Zenity", 30);
      if (!window) return ADD_FAILURE() << "no open panel appeared";
      client.waitUntilActive(window, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (all) press(0, kKeyModifierControl);  // Ctrl+A
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      press(36);  // Return
      for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (done) return;
      ADD_FAILURE() << "the open panel did not close";
      if (pid_t pid = client.pidOf(window); pid > 0) kill(pid, SIGTERM);
    });
    auto chosen = panels->runOpenPanel(request);
    done = true;
    user.join();
    return chosen;
  }

  std::unique_ptr<test::Desktop> desktop;
  std::unique_ptr<ZenityFilePanels> panels;
  std::unique_ptr<XTestKeyPoster> poster;
  std::string folder;
};

TEST_F(ZenityOnTheDesktop, TheNameConfirmedIsTheNameWritten) {
  std::string existing = folder + "/mine.bxv";
  std::ofstream(existing) << "a teacher's recording";
  SavePanelRequest request{"Save", "Save MiroVale Video", {"bxv", "flv"}, folder, ""};
  const std::vector<std::uint16_t> mine = {46, 34, 45, 14};   // m i n e
  const std::vector<std::uint16_t> fresh = {3, 15, 14, 1, 4};  // f r e s h

  // "mine" does not exist, so the chooser asks nothing; "mine.bxv" does, so the panel asks.
  for (bool replace : {true, false}) {
    std::optional<std::string> asked;
    EXPECT_EQ(save(request, mine, replace, &asked), (SavePanelChoice{existing, replace})) << replace;
    ASSERT_TRUE(asked);
    EXPECT_NE(asked->find("A file named \"mine.bxv\" already exists."), std::string::npos) << *asked;
  }
  // A name with nothing there needs no question.
  EXPECT_EQ(save(request, fresh, false, nullptr), (SavePanelChoice{folder + "/fresh.bxv", false}));
  EXPECT_EQ(readFile(existing), "a teacher's recording") << "the panel itself writes nothing";
}

TEST_F(ZenityOnTheDesktop, NamesWithNewlinesAndOtherScriptsArriveWhole) {
  const std::vector<std::string> names = {"a.jpg", "new\nline.jpg", "\xe5\x86\x99\xe7\x9c\x9f.jpg"};
  for (const auto& name : names) std::ofstream(folder + "/" + name) << "picture";
  // One file, shown selected as the panel opens: never split.
  OpenPanelRequest one{"Select Image File", {"jpg"}, folder, names[1], false};
  EXPECT_EQ(open(one, false), std::vector<std::string>{folder + "/" + names[1]});
  // All three, in the chooser's order.
  OpenPanelRequest several{"Select Image File(s)", {"jpg"}, folder, "", true};
  auto chosen = open(several, true);
  ASSERT_TRUE(chosen);
  std::vector<std::string> expected;
  for (const auto& name : names) expected.push_back(folder + "/" + name);
  std::sort(chosen->begin(), chosen->end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*chosen, expected);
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

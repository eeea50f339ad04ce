// Preparing the drawing targets and drawing into Office 2011 on the simulated applications: what
// each application received, in order, what the movie was told, and the hand-off file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/sim/SimApplicationScripting.h"
#include "support/DispatcherFixture.h"

namespace mirovale::test {
namespace {

// start() puts this folder in front of each fixture name given to it.
const std::string kFixtures = std::string(MV_SOURCE_DIR) + "/tests/fixtures/scripting/";
// The bundle's add-in files, which the tests compare with by path (Word, PowerPoint) or by
// contents (Excel's copy).
const std::string kResources = std::string(MV_APP_DIR) + "/Contents/Resources/";

using Events = std::vector<SimMovieView::Event>;
using Commands = std::vector<std::string>;
// The movie hears busy, then bored, around an opening; takeEvents() comparisons check both order
// and payload.
const SimMovieView::Event kBusy{"busy", "Value", ""};
const SimMovieView::Event kBored{"bored", "Value", ""};

// Each test gets its own hand-off file and Add-Ins folder under home, so nothing outside it is
// written.
class OfficeTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    handOff = home + "/path.txt";
    addIns = home + "/Add-Ins";
    // The folder must exist before an Excel opening, which copies its add-in into it; if mkdir
    // fails, the set-up stops the test.
    ASSERT_EQ(mkdir(addIns.c_str(), 0755), 0);
  }
  // A dispatcher on a world of these fixtures, with 14 stored under 8 when `office` says so; the
  // record of commands and events starts after the set-up.
  void start(const std::vector<std::string>& fixtures, bool office = true) {
    // Every fixture is loaded before makeHelper, because the dispatcher's set-up already asks the
    // world questions, such as Word's version.
    for (const std::string& fixture : fixtures) {
      std::string error;
      ASSERT_TRUE(scripting().load(kFixtures + fixture, &error)) << error;
    }
    makeHelper();
    drawing().setOfficeHandOffPath(handOff);
    drawing().setOfficeAddInsFolder(addIns);
    // Stores 14 under key 8, the map shown as "{ 8 = 14; }" further down; without it every Office
    // request does nothing.
    if (office) drawing().setVersion(14, 8);
    // Drops the set-up's commands, so each Commands comparison starts at the test's own first
    // request.
    scripting().log.clear();
  }
  SimApplicationScripting& scripting() { return platform->sim.scripting(); }
  Commands commands() { return scripting().commands(); }

  std::string handOff;
  std::string addIns;
};

// Until 14 is stored under 8 the Office requests do nothing at all.
TEST_F(OfficeTest, OfficeIsInertWithoutVersion14Under8) {
  start({"word2011.xml", "powerpoint2011.xml", "excel2011.xml"}, false);
  // Each request goes through the dispatcher with the record "R" and must send no command and post
  // no event.
  for (const char* event : {"openword", "openppt", "openxl", "drawinword", "drawinppt", "drawinxl"}) {
    SCOPED_TRACE(event);
    send(event, "R");
    EXPECT_EQ(commands(), Commands{});
    EXPECT_EQ(view->takeEvents(), Events{});
  }
  EXPECT_FALSE(drawing().drawInExcel(std::string("R")));
  // Four is the three draw events plus the direct drawInExcel call; the open events log nothing
  // with that text.
  EXPECT_EQ(log.countExact('D', "R"), 4) << "each draw handler logs the record, and nothing else";
  EXPECT_FALSE(pathExists(handOff));

  drawing().setVersion(14, 8);
  // Storing 12 under the same key 8 replaces the 14, so Office is inert again.
  drawing().setVersion(12, 8);
  EXPECT_FALSE(drawing().openWord()) << "a later version replaces the earlier one";
  EXPECT_EQ(commands(), Commands{});
}

TEST_F(OfficeTest, TheSetUpStoresTheInstalledWordsMajorVersion) {
  // The fixture answers the set-up's question for Word's version with "14.1.0".
  start({"word2011.xml", "office2011-version.xml"}, false);
  // The answer "14.1.0" is stored as its major number, 14, under key 8.
  EXPECT_EQ(drawing().versionDictionary(), (std::map<int, int>{{8, 14}}));

  // A failing script stores nothing; without Word nothing is asked.
  helper.reset();
  // The one script answer is the version question; giving it no value and an error makes the
  // script fail.
  ASSERT_EQ(scripting().world.scriptAnswers.size(), 1u);
  scripting().world.scriptAnswers.begin()->second = {std::nullopt, std::string("Word got an error")};
  makeHelper();
  EXPECT_TRUE(drawing().versionDictionary().empty());
  EXPECT_EQ(log.countExact('E', "Script Error, Word got an error"), 1);
  helper.reset();
  // With no applications in the world, the set-up sends nothing.
  scripting().world.applications.clear();
  scripting().log.clear();
  makeHelper();
  EXPECT_EQ(commands(), Commands{});
  EXPECT_TRUE(drawing().versionDictionary().empty());
}

// The worked example: the document pane of "Report" at (100, 150), 800 x 600.
TEST_F(OfficeTest, DrawingIntoWordHandsTheRecordAndDocumentPaneToTheMacro) {
  start({"word2011.xml"});
  EXPECT_TRUE(drawing().drawInWord(std::string("R")));
  // Worked layout: the record, then x, y, width and height, each followed by "|{}|": "R" +
  // "100|{}|" + "150|{}|" + "800|{}|" + "600|{}|".
  EXPECT_EQ(readFile(handOff), "R100|{}|150|{}|800|{}|600|{}|");
  const std::string pane = "UI element \"Document Pane\" of window \"Report\" of process \"Microsoft Word\"";
  // The window is named after the front document, its pane is measured, and only then does the
  // macro that reads the file run.
  EXPECT_EQ(commands(), (Commands{
                            "Microsoft Word: run VB macro \"MiroVale.SetupWindowForDraw\"",
                            "Microsoft Word: get name of document 1",
                            "System Events: get position of " + pane,
                            "System Events: get size of " + pane,
                            "Microsoft Word: run VB macro \"MiroVale.DrawFromTemp\"",
                        }));
  EXPECT_EQ(log.countExact('D', "Document pane rect x=100,y=150,w=800,h=600"), 1);

  // A second drawing replaces the file; the record arrives as XML text and is written as text.
  scripting().log.clear();
  // The event's XML text for "&" is written as the bare character, and the earlier contents are
  // gone.
  EXPECT_TRUE(send("drawinword", "1,2}!{3&4"));
  EXPECT_EQ(readFile(handOff), "1,2}!{3&4100|{}|150|{}|800|{}|600|{}|");

  // Without access for assistive devices the pane cannot be read: no file, no macro.
  scripting().world.uiElementsEnabled = false;
  removeTree(handOff);
  scripting().log.clear();
  EXPECT_FALSE(drawing().drawInWord(std::string("R")));
  EXPECT_FALSE(pathExists(handOff));
  EXPECT_EQ(commands().front(), "Microsoft Word: run VB macro \"MiroVale.SetupWindowForDraw\"");
  // The commands end at the size read, so neither the file nor the draw macro follows the failed
  // read.
  EXPECT_EQ(commands().back(), "System Events: get size of " + pane);
}

TEST_F(OfficeTest, PowerPointAndExcelFindTheirPanes) {
  start({"powerpoint2011.xml", "excel2011.xml"});
  EXPECT_TRUE(drawing().drawInPowerpoint(std::string("P")));
  // PowerPoint's pane is at (220, 120) and measures 1000 x 700.
  EXPECT_EQ(readFile(handOff), "P220|{}|120|{}|1000|{}|700|{}|");
  EXPECT_EQ(commands().front(), "Microsoft PowerPoint: activate");
  EXPECT_EQ(commands().back(), "Microsoft PowerPoint: run VB macro \"MiroVale.DrawFromTemp\"");

  scripting().log.clear();
  EXPECT_TRUE(drawing().drawInExcel(std::string("X")));
  EXPECT_EQ(readFile(handOff), "X40|{}|180|{}|1300|{}|650|{}|");
  // Excel's macro appears twice: once as the run-script command and once as the command the
  // simulated Excel receives from that script.
  EXPECT_EQ(commands(), (Commands{
                            "Microsoft Excel: get name of document 1",
                            "System Events: get position of UI element \"Content Area\" of UI element \"layout "
                            "container\" of window \"Marks\" of process \"Microsoft Excel\"",
                            "System Events: get size of UI element \"Content Area\" of UI element \"layout "
                            "container\" of window \"Marks\" of process \"Microsoft Excel\"",
                            "scripts: run script \"tell application \\\"Microsoft Excel\\\"\\nrun VB macro "
                            "\\\"MiroVale.DrawFromTemp\\\"\\nend tell\"",
                            "Microsoft Excel: run VB macro \"MiroVale.DrawFromTemp\"",
                        }));

  // Each number of a pane is read as an integer: its fraction is dropped (toward 0), not rounded.
  auto* content = scripting().element(ScriptReference::process("Microsoft Excel")
                                          .named("window", "Marks")
                                          .named("UI element", "layout container")
                                          .named("UI element", "Content Area"));
  ASSERT_TRUE(content);
  // Truncation toward zero: 40.7 gives 40 and -3.6 gives -3 (rounding down would give -4); 1300.5
  // gives 1300 and 649.99 gives 649.
  content->properties["position"] = std::vector<double>{40.7, -3.6};
  content->properties["size"] = std::vector<double>{1300.5, 649.99};
  EXPECT_TRUE(drawing().drawInExcel(std::string("X")));
  EXPECT_EQ(readFile(handOff), "X40|{}|-3|{}|1300|{}|649|{}|");
  EXPECT_EQ(log.countExact('D', "Sheet pane rect x=40,y=-3,w=1300,h=649"), 1);

  // A workbook window without a content area in a layout container: NO and nothing written.
  scripting().element(ScriptReference::process("Microsoft Excel").named("window", "Marks"))->children.clear();
  removeTree(handOff);
  EXPECT_FALSE(drawing().drawInExcel(std::string("X")));
  EXPECT_FALSE(pathExists(handOff));
  EXPECT_FALSE(drawing().drawInWord(std::nullopt)) << "no record, nothing to hand over";
}

// The hand-off file's name belongs to whoever made it first: another user's file stays as it is.
TEST_F(OfficeTest, AHandOffNameHeldByAnotherUserIsLeftAlone) {
  // lchown to another user's id needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  start({"word2011.xml"});
  ASSERT_TRUE(writeFileAtomically(handOff, "theirs"));
  ASSERT_EQ(lchown(handOff.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(drawing().drawInWord(std::string("R")));
  EXPECT_EQ(readFile(handOff), "theirs");
  EXPECT_EQ(log.count('W', "a file of another user"), 1);
  // The last command is the size read: the pane was measured, but the write was refused before the
  // macro.
  EXPECT_EQ(commands().back(), "System Events: get size of UI element \"Document Pane\" of window \"Report\" of "
                               "process \"Microsoft Word\"")
      << "the macro does not run";
}

TEST_F(OfficeTest, OpeningWordInstallsItsAddInOnce) {
  start({"word2011.xml"});
  EXPECT_TRUE(send("openword"));
  std::string url = fileUrl(kResources + "MiroVale.dotm", false);
  // Word lacks the add-in on the first opening: it is added and installed from the bundle, then
  // Word is brought forward, its documents counted, and the setup macro run.
  EXPECT_EQ(commands(), (Commands{
                            "Microsoft Word: count each add-in",
                            "Microsoft Word: add add-in \"" + url + "\" install true",
                            "Microsoft Word: activate",
                            "Microsoft Word: reopen",
                            "Microsoft Word: count each document",
                            "Microsoft Word: run VB macro \"MiroVale.SetupWindowForDraw\"",
                        }));
  EXPECT_EQ(view->takeEvents(), (Events{kBusy, kBored}));

  scripting().log.clear();
  EXPECT_TRUE(drawing().openWord());
  EXPECT_EQ(commands()[0], "Microsoft Word: count each add-in");
  // The second opening finds the add-in by name and adds nothing.
  EXPECT_EQ(commands()[1], "Microsoft Word: get name of add-in 1") << "found: nothing added";
  EXPECT_EQ(commands()[2], "Microsoft Word: activate");
}

TEST_F(OfficeTest, PowerPointsAddInMustLoad) {
  start({"powerpoint2011.xml"});
  EXPECT_TRUE(drawing().openPowerpoint());
  std::string url = fileUrl(kResources + "MiroVale.ppam", false);
  // The add-in is registered, set loaded, and read back; only a loaded add-in lets the
  // presentation script and the new presentation follow.
  EXPECT_EQ(commands(), (Commands{
                            "Microsoft PowerPoint: count each add-in",
                            "Microsoft PowerPoint: register add-in \"" + url + "\"",
                            "Microsoft PowerPoint: set loaded of add-in \"MiroVale\" to true",
                            "Microsoft PowerPoint: get loaded of add-in \"MiroVale\"",
                            "scripts: run compiled script \"CreateNewPresentation.scpt\"",
                            "Microsoft PowerPoint: activate",
                            "Microsoft PowerPoint: make new presentation",
                        }));
  EXPECT_EQ(log.countExact('D', "Setting up PPT Window"), 1);

  // Not installed: the add-in cannot load, so nothing is opened and the movie hears nothing.
  helper.reset();
  scripting().world.applications.clear();
  // No fixtures, so PowerPoint is absent: opening answers NO and, unlike Word further down, posts
  // no busy or bored.
  start({});
  EXPECT_FALSE(drawing().openPowerpoint());
  EXPECT_EQ(view->takeEvents(), Events{});
}

TEST_F(OfficeTest, ExcelsAddInIsCopiedOnceAndExcelRestarted) {
  start({"excel2011.xml"});
  EXPECT_TRUE(drawing().openExcel());
  // The copy has the bundle file's exact bytes.
  EXPECT_EQ(readFile(addIns + "/MiroVale.xlam"), readFile(kResources + "MiroVale.xlam"));
  // The quit and activate pair restarts Excel after the copy; the add-in is then installed, read
  // back, and the setup macro run.
  EXPECT_EQ(commands(), (Commands{
                            "Microsoft Excel: quit",
                            "Microsoft Excel: activate",
                            "Microsoft Excel: activate",
                            "Microsoft Excel: reopen",
                            "Microsoft Excel: count each workbook",
                            "Microsoft Excel: set installed of add-in \"MiroVale.xlam\" to true",
                            "Microsoft Excel: get installed of add-in \"MiroVale.xlam\"",
                            "scripts: run script \"tell application \\\"Microsoft Excel\\\"\\nrun VB macro "
                            "\\\"MiroVale.SetupWindowForDraw\\\"\\nend tell\"",
                            "Microsoft Excel: run VB macro \"MiroVale.SetupWindowForDraw\"",
                        }));
  EXPECT_EQ(view->takeEvents(), (Events{kBusy, kBored}));

  // Installed now: no copy, no restart.
  scripting().log.clear();
  EXPECT_TRUE(drawing().openExcel());
  // Already installed, so the first command is activate rather than quit.
  EXPECT_EQ(commands()[0], "Microsoft Excel: activate");
  EXPECT_EQ(view->takeEvents(), (Events{kBusy, kBored}));

  // A copy that fails: one warning, Excel still restarted, and "openxl" answers NO without "busy".
  drawing().setOfficeAddInsFolder(home + "/no such folder");
  scripting().log.clear();
  send("openxl");
  // After the failed copy only the restart is sent, no event reaches the movie, and nothing is
  // installed.
  EXPECT_EQ(commands(), (Commands{"Microsoft Excel: quit", "Microsoft Excel: activate"}));
  EXPECT_EQ(view->takeEvents(), Events{});
  EXPECT_EQ(log.count('W', "Failed to copy excel add-in:" + home + "/no such folder/MiroVale.xlam: no such file"), 1);
}

TEST_F(OfficeTest, TargetsThatAreNotServedOrNotInstalled) {
  start({});
  // None of these codes is a target the test world can open: each answers NO without any command
  // or event.
  for (int code : {3, 16, 11}) {
    EXPECT_FALSE(drawing().launchDrawingApp(code)) << code;
  }
  EXPECT_EQ(log.countExact('D', "{ 8 = 14; }"), 1) << "code 11 shows the version map";
  EXPECT_EQ(view->takeEvents(), Events{});
  EXPECT_EQ(commands(), Commands{});

  // Installed nowhere: Word's add-in check answers YES regardless, then busy, bored, NO.
  EXPECT_FALSE(drawing().openWord());
  EXPECT_EQ(view->takeEvents(), (Events{kBusy, kBored}));
  EXPECT_FALSE(drawing().launchDrawingApp(4));
  // Code 4 goes through busy and bored before answering NO.
  EXPECT_EQ(view->takeEvents(), (Events{kBusy, kBored})) << "Keynote not installed";
}

// The iWork targets: a document is made only where none can be drawn into; Numbers cannot make
// one, so the movie is told.
TEST_F(OfficeTest, IWorkTargetsGetADocumentToDrawInto) {
  start({"pages.xml", "numbers.xml"});
  // One row per situation: arrange changes the world, and the rest is the expected answer,
  // commands and events.
  struct Case {
    const char* name;
    int code;
    std::function<void()> arrange;
    bool answer;
    Commands commands;
    Events events;
  };
  const std::string blank = "Pages: make new document with properties {template name:\"Blank\"}";
  const std::string numbersMessage =
      "Numbers does not support document creation. Please create a document before drawing within the application.";
  // The cases share one world in this order, so each arrange starts from what the earlier cases
  // left.
  std::vector<Case> cases = {
      {"Pages not running", 1, [&] { scripting().application("Pages")->running = false; }, false, {blank},
       {kBusy, kBored}},
      {"Pages running with two documents", 1,
       [&] { scripting().application("Pages")->model.add("document").properties["name"] = std::string("Second"); },
       true, {"Pages: activate", "Pages: reopen", "Pages: count each document"}, {kBusy, kBored}},
      // Without an answer the count cannot tell that Pages has no document: none is made.
      {"Pages running, its document count unanswered", 1,
       [&] {
         scripting().application("Pages")->model.children.clear();
         // Clearing the documents alone would make the count answer zero; leaving it unanswered
         // instead is what this case checks.
         scripting().unanswered.insert("Pages: count each document");
       },
       true, {"Pages: activate", "Pages: reopen", "Pages: count each document"}, {kBusy, kBored}},
      {"Numbers running without a document", 2, [&] { scripting().application("Numbers")->model.children.clear(); },
       false, {"Numbers: count each document", "Numbers: activate", "Numbers: reopen"},
       {kBusy, {"DropToolOnTheScreen", "Tool", "none"}, {"ErrorMessage", "Value", numbersMessage}, kBored}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The log and the events are emptied before each case, so the comparisons cover only that
    // case's launch.
    scripting().log.clear();
    view->takeEvents();
    EXPECT_EQ(drawing().launchDrawingApp(c.code), c.answer);
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(view->takeEvents(), c.events);
  }
}

}  // namespace
}  // namespace mirovale::test

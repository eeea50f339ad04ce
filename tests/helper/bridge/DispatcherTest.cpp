/*
 * Checks the helper's dispatcher on simulated platform services: what its set-up reads, makes,
 * logs and announces, and that tear-down stops observing. It also covers how calls from the movie
 * are refused or routed by event name through the event table and their follow-ups, and how values
 * are escaped on their way to the movie. makeHelper builds a helper on the fixture's platform, so
 * a test first sets the simulated services it needs and then makes the helper. The log capture and
 * the movie view record what the helper did.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "helper/bridge/EventTable.h"
#include "helper/capture/Lion.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimOpenGL.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSystemVersion.h"
#include "platform/sim/SimWorkspace.h"
#include "support/DispatcherFixture.h"

namespace mirovale {
namespace {

using test::DispatcherTest;

// Index of the first log line holding the text, or -1.
int lineIndex(const test::LogCapture& log, const std::string& text) {
  // Tests compare these indices to check the order of log lines: a smaller index was logged
  // earlier.
  auto lines = log.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(DispatcherTest, SetUpStartsWithNothingPendingOrActive) {
  Helper& h = makeHelper();
  EXPECT_EQ(capture().screenshotRequest(), 0u);
  EXPECT_EQ(capture().screenshotFileType(), 4u);
  EXPECT_EQ(library().savedFilePath(), "");
  EXPECT_FALSE(h.isActive());
  EXPECT_EQ(keys().lastPid(), 0);
  EXPECT_FALSE(library().loaded());
}

TEST_F(DispatcherTest, SetUpReadsTheSystemVersionAndTheFirstScreen) {
  struct Case {
    std::optional<std::uint32_t> version;
    bool lion;
  };
  // 0x1070 and 0x1099 set the Lion flag; 0x1068 and a missing version leave it clear.
  for (Case c : {Case{0x1068, false}, Case{0x1070, true}, Case{0x1099, true}, Case{std::nullopt, false}}) {
    platform->sim.systemVersion().set(c.version);
    // The fractional width shows that the size is logged with six decimals.
    platform->sim.screens().set({Rect{0, 0, 1440.5, 900}});
    // Each pass makes a new helper, so the log is cleared for that helper's counts alone.
    log.clear();
    makeHelper();
    EXPECT_EQ(gIsLion, c.lion);
    EXPECT_EQ(log.count('I', "Running Lion"), c.lion ? 1 : 0);
    EXPECT_EQ(log.count('I', "Screen size 1440.500000 x 900.000000"), 1);
  }
}

TEST_F(DispatcherTest, WithoutAnOpenGLContextNoCaptureObjectIsMade) {
  // Also from 10.7, where the context serves no grab.
  for (std::uint32_t version : {0x1068u, 0x1070u}) {
    platform->sim.systemVersion().set(version);
    platform->sim.openGL().setFullScreenAvailable(false);
    log.clear();
    makeHelper();
    EXPECT_EQ(log.countPlain("No Fullscreen rendering available!"), 1);
    EXPECT_EQ(log.count('E', "OpenGL context could not be created"), 1);
    // Without the context, neither the screenshot object nor the movie maker exists.
    EXPECT_FALSE(capture().hasScreenshot());
    EXPECT_FALSE(capture().hasMovieMaker());
  }
}

TEST_F(DispatcherTest, WithAnOpenGLContextTheScreenshotObjectIsMade) {
  makeHelper();
  EXPECT_EQ(log.count('E', "OpenGL context could not be created"), 0);
  EXPECT_EQ(log.count('E', "Unable to create Movie Maker"), 0);
  EXPECT_TRUE(capture().hasScreenshot());
  EXPECT_TRUE(capture().hasMovieMaker());
}

TEST_F(DispatcherTest, ARecorderThatCannotBeMadeIsLoggedAndTheScreenshotObjectIsStillMade) {
  platform->audioInput = SimAudioInput::noDevice();
  makeHelper();
  EXPECT_EQ(log.countExact('E', "Unable to create audio sampler"), 1);
  EXPECT_EQ(log.countExact('E', "Unable to create Movie Maker"), 1);
  // The sampler's error is logged before the movie maker's.
  EXPECT_LT(lineIndex(log, "Unable to create audio sampler"), lineIndex(log, "Unable to create Movie Maker"));
  EXPECT_FALSE(capture().hasMovieMaker());
  EXPECT_TRUE(capture().hasScreenshot());
}

TEST_F(DispatcherTest, NoScreenGivesZeroSize) {
  platform->sim.screens().set({});
  makeHelper();
  // An empty screen list logs a 0 x 0 size.
  EXPECT_EQ(log.count('I', "Screen size 0.000000 x 0.000000"), 1);
}

TEST_F(DispatcherTest, AnnouncesItselfToTheCompanionAndListensForIt) {
  makeHelper();
  auto& center = platform->sim.distributedNotifications();
  auto posted = center.posted();
  // Set-up posts exactly one notification, announcing status On.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "MiroValeRemote");
  EXPECT_EQ(posted[0].object, "BramtelMiroVale");
  EXPECT_EQ(posted[0].userInfo, (std::map<std::string, std::string>{{"Status", "On"}}));

  log.clear();
  center.post({"RemoteMiroVale", "BramtelConnect", {{"Command", "pen"}}});
  // Another object: this one must not reach the movie.
  center.post({"RemoteMiroVale", "Other", {{"Command", "pen"}}});
  loop().drain();
  // The remote handler ran once: for the companion's object only.
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{{"DropToolOnTheScreen", "Tool", "pen"}}));
}

TEST_F(DispatcherTest, TearDownStopsObserving) {
  makeHelper();
  // Resetting the helper tears it down. After that, neither a local nor a distributed notification
  // may reach a handler, so nothing is logged.
  helper.reset();
  log.clear();
  platform->notifications->post("NSApplicationDidHideNotification");
  platform->distributedNotifications->post({"RemoteMiroVale", "BramtelConnect", {{"Command", "pen"}}});
  loop().drain();
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DispatcherTest, RefusedCallsAnswerNoWithOneWarning) {
  makeHelper();
  std::vector<std::string> none;
  std::vector<std::string> event = {test::eventText("screenshot", std::nullopt)};
  std::vector<std::string> notAnEvent = {"<a/>"};
  std::vector<std::string> noName = {"<b><flashplayer><event><V>1</V></event></flashplayer></b>"};
  struct Case {
    std::optional<std::string> function;
    const std::vector<std::string>* arguments;
    const char* warning;
    // A malformed argument makes the XML reader log a warning of its own before the dispatcher's,
    // so that case expects two W lines.
    int readerLines;  // the reader's own line comes first
  };
  const Case cases[] = {
      {std::nullopt, &event, "Invalid function call", 0},
      {"bramteldata", nullptr, "No arguments for command:bramteldata", 0},
      {"bramteldata", &none, "No arguments for command:bramteldata", 0},
      {"BramtelDataX", &event, "functionName bramteldatax is not equal to bramteldata", 0},
      {"bramteldata", &notAnEvent, "Return value is nil", 1},
      {"bramteldata", &noName, "No eventName", 0},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_FALSE(helper->runRequest(c.function, c.arguments)) << c.warning;
    int warnings = 0;
    // W lines are told apart by their "<W>: " marker.
    for (const auto& line : log.lines()) warnings += line.find("<W>: ") != std::string::npos;
    EXPECT_EQ(warnings, 1 + c.readerLines) << c.warning;
    EXPECT_EQ(log.count('W', c.warning), 1) << c.warning;
    // The screenshot handler would log this line, so its absence shows that no case reached a
    // handler.
    EXPECT_EQ(lineIndex(log, "NOT TESTED screenshot "), -1) << "no handler runs";
  }
}

TEST_F(DispatcherTest, TheMovieCallIsAlwaysAnsweredEmpty) {
  makeHelper();
  // Function and event names match in any case, and the movie gets an empty string back whatever
  // ran.
  EXPECT_EQ(view->call("BRAMTELDATA", {test::eventText("SCREENSHOT", std::nullopt)}), "");
  EXPECT_EQ(log.count('W', "NOT TESTED screenshot "), 1) << "event names in any case";
  EXPECT_EQ(view->call("other", {}), "");
  EXPECT_TRUE(helper->netscapeView(*view, "http://example.invalid/", 0));
}

TEST_F(DispatcherTest, UnknownEventsAnswerNoSilently) {
  makeHelper();
  log.clear();
  EXPECT_FALSE(send("nosuchevent", "x"));
  // Unknown names answer NO without a single warning.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("<W>: "), std::string::npos) << line;
}

TEST_F(DispatcherTest, ClipboardGetDataPassesNoOnlyForExactlyFalse) {
  makeHelper();
  const EventRow* row = helper->events().find("clipboardgetdata");
  ASSERT_TRUE(row);
  // Only the exact text "false" gives NO; other casings, "0" and no value all give YES.
  EXPECT_FALSE(flagArgument(*row, "false"));
  for (MovieValue v : {MovieValue("true"), MovieValue("False"), MovieValue("0"), MovieValue()}) {
    EXPECT_TRUE(flagArgument(*row, v)) << v.value_or("(none)");
  }
  // These two rows pass a fixed flag, whatever the movie sends.
  EXPECT_TRUE(flagArgument(*helper->events().find("transparencyenable"), "false"));
  EXPECT_FALSE(flagArgument(*helper->events().find("transparencydisable"), "true"));
}

TEST_F(DispatcherTest, FollowUpsRunAsTheTableSays) {
  auto& application = platform->sim.application();
  // exit and quit: clearLesson, then quit; the result is clearLesson's. After either the
  // dispatcher runs no further call, so each has a dispatcher of its own.
  for (const char* name : {"exit", "quit"}) {
    makeHelper();
    log.clear();
    application.terminateRequests = 0;
    // Runs at the moment of termination, so it checks that clearLesson has logged by then:
    // clearLesson runs before the quit.
    application.setTerminationHandler([&] { EXPECT_GE(lineIndex(log, "NOT TESTED clearLesson "), 0) << name; });
    // NO is clearLesson's answer, returned even though the quit still happens.
    EXPECT_FALSE(send(name));
    EXPECT_EQ(application.terminateRequests, 1) << name;
  }
  application.setTerminationHandler(nullptr);
  application.terminateRequests = 0;
  makeHelper();
  // drawinnumbers without a Numbers document draws nothing and still brings the panel back.
  log.clear();
  // The panel comes back, logged as "Redraw window", even though the call answered NO.
  EXPECT_FALSE(send("drawinnumbers", "1|{}|2"));
  EXPECT_GE(lineIndex(log, "Redraw window"), 0);
  // openword answering NO does not activate the panel; restartmr answering NO does not quit.
  log.clear();
  // openword and restartmr both answer NO here, so neither follow-up runs: no redraw and no
  // terminate request.
  EXPECT_FALSE(send("openword"));
  platform->sim.workspace().fail = true;
  EXPECT_FALSE(send("restartmr", "x"));
  EXPECT_EQ(lineIndex(log, "Redraw window"), -1);
  EXPECT_EQ(application.terminateRequests, 0);
}

// Whichever area registers it, every movie event keeps its row: its argument, its follow-up and
// whether a guard stands before it.
TEST_F(DispatcherTest, TheAreasRegisterEveryEventRowOnce) {
  using A = EventRow::Argument;
  using T = EventRow::Then;
  struct Expected {
    std::string_view name;
    A argument;
    T then;
    bool guarded;
  };
  const Expected expected[] = {
      {"exit", A::None, T::Quit, false}, {"quit", A::None, T::Quit, false},
      {"startup", A::None, T::Nothing, false}, {"savexml", A::Value, T::Nothing, false},
      {"loadxml", A::LessonsPath, T::Nothing, false}, {"savexmlsavefiledialog", A::Value, T::Nothing, false},
      {"loadxmlopenfiledialog", A::None, T::Nothing, false}, {"clearlesson", A::None, T::Nothing, false},
      {"loaded", A::None, T::Nothing, false}, {"loadlesson", A::None, T::Nothing, false},
      {"screenshot", A::None, T::Nothing, false}, {"screenshotfortorch", A::None, T::Nothing, false},
      {"screenshotsavedialog", A::None, T::Nothing, false}, {"screenshotarea", A::Value, T::Nothing, false},
      {"saveimagehex", A::Value, T::Nothing, false}, {"screenrecordingstart", A::Value, T::Nothing, false},
      {"screenrecordingstop", A::None, T::Nothing, false}, {"videocapture", A::Value, T::Nothing, false},
      {"videocapturefull", A::Value, T::Nothing, false}, {"videocapturestop", A::Value, T::Nothing, false},
      {"videocapturerecord", A::Value, T::Nothing, false}, {"videocapturestill", A::Value, T::Nothing, false},
      {"videocaptureclose", A::None, T::Nothing, false}, {"transparencyenable", A::Yes, T::Nothing, false},
      {"transparencydisable", A::No, T::Nothing, false}, {"screenshotthumb", A::Value, T::Nothing, false},
      {"screenshotbackground", A::Value, T::Nothing, false}, {"nextpgscreens", A::Value, T::Nothing, false},
      {"showflashbox", A::None, T::Nothing, false}, {"hideflashbox", A::None, T::Nothing, false},
      {"minimize", A::None, T::Nothing, false}, {"raise", A::None, T::Nothing, false},
      {"lower", A::None, T::Nothing, false}, {"addimage", A::None, T::Nothing, false},
      {"delimage", A::Value, T::Nothing, false}, {"updatecategoryxml", A::Value, T::Nothing, false},
      {"selectimagefolder", A::Value, T::Nothing, false}, {"deletestore", A::Value, T::Nothing, false},
      {"deletestoreall", A::None, T::Nothing, false}, {"deletefile", A::Value, T::Nothing, false},
      {"copyimagetemp", A::Value, T::Nothing, false}, {"openfile", A::Value, T::Nothing, false},
      {"loadbitmap", A::Value, T::Nothing, false}, {"clipboardgetdata", A::TrueUnlessFalse, T::Nothing, false},
      {"clipboardsetdata", A::Value, T::Nothing, false}, {"clipboardclonedata", A::Value, T::Nothing, false},
      {"webcamsecure", A::None, T::Nothing, false}, {"webcamclose", A::None, T::Nothing, false},
      {"openuserguide", A::Value, T::Nothing, false}, {"settings", A::Value, T::Nothing, false},
      {"settingslocation", A::None, T::Nothing, false}, {"launchapp", A::Value, T::Nothing, false},
      {"restartmr", A::Value, T::QuitWhenYes, false}, {"popup", A::Value, T::Nothing, false},
      {"keypressed", A::Value, T::Nothing, false}, {"flashactive", A::None, T::Nothing, false},
      {"keyboard", A::None, T::Nothing, false}, {"openword", A::None, T::ActivateWhenYes, false},
      {"drawinword", A::Value, T::ActivateWhenYes, false}, {"openppt", A::None, T::ActivateWhenYes, false},
      {"drawinppt", A::Value, T::ActivateWhenYes, false}, {"openxl", A::None, T::ActivateWhenYes, false},
      {"drawinxl", A::Value, T::ActivateWhenYes, false}, {"openpages", A::None, T::ActivateWhenYes, false},
      {"drawinpages", A::Value, T::ActivateWhenYes, false}, {"openkeynote", A::None, T::ActivateWhenYes, false},
      {"drawinkeynote", A::Value, T::ActivateWhenYes, false}, {"opennumbers", A::None, T::ActivateWhenYes, false},
      {"drawinnumbers", A::Value, T::ActivateAlways, true}
  };
  makeHelper();
  // The same size, with every expected name found, means the table has no extra rows.
  EXPECT_EQ(helper->events().rows().size(), std::size(expected));
  for (const Expected& e : expected) {
    const EventRow* row = helper->events().find(e.name);
    ASSERT_TRUE(row) << e.name;
    EXPECT_EQ(row->argument, e.argument) << e.name;
    EXPECT_EQ(row->then, e.then) << e.name;
    EXPECT_EQ(static_cast<bool>(row->guard), e.guarded) << e.name;
  }
  // The startup row sits at index 2 and must carry the name the constant holds.
  EXPECT_EQ(expected[2].name, kStartupEventName);
}

// A second row for a name is a fault of the set-up: it is refused with E, and the first row stays.
TEST_F(DispatcherTest, ASecondRowForAnEventIsRefused) {
  struct Stand {
    // Records the call and answers YES in one assignment.
    bool run() { return ran = true; }
    bool ran = false;
  } stand;
  makeHelper();
  log.clear();
  // A second popup row, on top of the one the set-up registered.
  helper->events().add(stand, {{"popup", &Stand::run}});
  EXPECT_EQ(log.count('E', "Event popup has a row already"), 1);
  // The original popup handler still answers: one alert is shown and the stand is never called.
  EXPECT_TRUE(send("popup", "hello"));
  EXPECT_FALSE(stand.ran);
  EXPECT_EQ(platform->sim.alerts().shown.size(), 1u);
}

TEST_F(DispatcherTest, StartupAnswersLeftRightForLessonFirst) {
  makeHelper();
  send("startup");
  auto events = view->events();
  ASSERT_GE(events.size(), 1u);
  // Other events may follow; only the first is fixed.
  EXPECT_EQ(events[0], (SimMovieView::Event{"LeftRightForLesson", "Value", "Enable"}));
}

TEST_F(DispatcherTest, LoadedMarksTheMovieLoaded) {
  makeHelper();
  EXPECT_TRUE(send("loaded"));
  EXPECT_TRUE(library().loaded());
  EXPECT_TRUE(send("loadlesson"));
  // With no cached lesson path, loadlesson answers YES and loads nothing.
  EXPECT_EQ(lineIndex(log, "NOT TESTED loadXML "), -1) << "no cached path: nothing to load";
}

TEST_F(DispatcherTest, SentValuesReachTheMovieEscapedAndReadBackPlain) {
  makeHelper();
  // The value travels escaped inside the call's argument, and the simulated view parses it back to
  // plain text.
  EXPECT_TRUE(helper->sendXMLToFlash("Ev", "El", "a < b & c"));
  // A missing event name or value is sent as empty text.
  EXPECT_TRUE(helper->sendXMLToFlash(std::nullopt, std::string("El"), std::nullopt));
  ASSERT_EQ(view->invocations.size(), 2u);
  EXPECT_EQ(view->invocations[0].function, "BramtelData");
  EXPECT_NE(view->invocations[0].argument.find("a &lt; b &amp; c"), std::string::npos);
  EXPECT_EQ(view->events()[0], (SimMovieView::Event{"Ev", "El", "a < b & c"}));
  EXPECT_EQ(view->events()[1], (SimMovieView::Event{"", "El", ""}));
}

TEST_F(DispatcherTest, ErrorMessagesAndMovieVariables) {
  makeHelper();
  // A non-zero id sends only the id and drops the text; id 0 sends the text as Value.
  helper->sendErrorMessageId(7, "ignored");
  helper->sendErrorMessageId(0, "text");
  EXPECT_EQ(view->takeEvents(), (std::vector<SimMovieView::Event>{{"ErrorMessage", "ID", "7"},
                                                                  {"ErrorMessage", "Value", "text"}}));
  // A null or empty name is refused before the view is reached.
  EXPECT_FALSE(helper->setFlashVariable(std::nullopt, "v"));
  EXPECT_FALSE(helper->setFlashVariable("", "v"));
  EXPECT_TRUE(helper->setFlashVariable("alpha", "1"));
  ASSERT_EQ(view->variables.size(), 1u);
  EXPECT_EQ(view->variables[0], (std::pair<std::string, std::string>{"alpha", "1"}));
  // With no view, setting a variable answers NO, while sending XML still answers YES.
  helper->setFlashView(nullptr);
  EXPECT_FALSE(helper->setFlashVariable("alpha", "1"));
  EXPECT_TRUE(helper->sendXMLToFlash("a", "b", "c")) << "no movie view: nothing is called, still YES";
}

TEST_F(DispatcherTest, SetVersionKeepsItsOwnCopy) {
  makeHelper();
  helper->setVersion("1.2");
  // Passing the helper's own value back must leave it intact.
  helper->setVersion(helper->version());
  EXPECT_EQ(helper->version(), "1.2");
}

}  // namespace
}  // namespace mirovale

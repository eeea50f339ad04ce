// Drawing into Pages, Keynote and Numbers on the simulated applications: what each application
// received, in order, and what the pasteboard holds afterwards.

#include <gtest/gtest.h>

#include <map>

#include "ScriptingFixture.h"
#include "helper/drawing/DrawingTargets.h"
#include "platform/Pasteboard.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

// A drawing record of 18 fields: the strokes in field 1, red, line width 2, opacity 1, and the
// drawing rectangle (fields 14 to 17).
std::string drawingRecord(const std::string& strokes, const std::string& rectangle) {
  std::map<int, std::string> fields = {{1, strokes}, {6, "16711680"}, {10, "2"}, {11, "1"}};
  std::string text;
  std::size_t start = 0;
  for (int i = 14; i <= 17; ++i) {
    std::size_t comma = rectangle.find(',', start);
    fields[i] = rectangle.substr(start, comma - start);
    start = comma + 1;
  }
  for (int i = 0; i < 18; ++i) text += (i ? "|{}|" : "") + (fields.count(i) ? fields[i] : "");
  return text;
}

// Three strokes inside page 2 of the Pages fixture.
const std::string kThreeStrokes = "610,505,620,510}!{605,502,615,508}!{601,501,602,503";
const std::string kOnPage2 = "600,500,40,20";

class IWorkDrawingTest : public ScriptingTest {
 protected:
  Pasteboard& pasteboard() { return *platform->pasteboard; }
  // Only the commands that paste: what follows the zoom and area reads.
  static std::vector<std::string> pasteCycle(const std::string& application, bool numbers = false) {
    std::vector<std::string> cycle = {application + ": activate"};
    if (numbers) cycle.push_back("System Events: keystroke \"a\" using {command down, shift down}");
    cycle.push_back("System Events: keystroke \"v\" using {command down}");
    cycle.push_back(application + ": paste SFVNativePBObject09");
    return cycle;
  }
};

TEST_F(IWorkDrawingTest, PagesGetsEachShapePastedAfterItsScriptOnTheSelectedPage) {
  load("pages.xml");
  EXPECT_TRUE(send("drawinpages", drawingRecord(kThreeStrokes, kOnPage2)));
  std::vector<std::string> commands = sent();
  ASSERT_GE(commands.size(), 12u);
  EXPECT_EQ(commands[0], "Pages: get view scale of window of document 1");
  EXPECT_EQ(std::count(commands.begin(), commands.end(),
                       "Pages: select insertion point before paragraph 3 of document 1"),
            1);
  std::vector<std::string> cycles(commands.end() - 12, commands.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back("scripts: run compiled script \"CreateFixedLineInPages.scpt\"");
    for (const std::string& command : pasteCycle("Pages")) expected.push_back(command);
  }
  EXPECT_EQ(cycles, expected);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(log.countExact('D', "Pasting object into Pages.app " + std::to_string(i)), 1);

  // The shapes differ only in their paths; at 50 % the frame is twice the screen size.
  auto& pasted = scripting().application("Pages")->pasted;
  ASSERT_EQ(pasted.size(), 3u);
  EXPECT_NE(pasted[0].second, pasted[1].second);
  EXPECT_NE(pasted[0].second.find("sfa:w=\"80\""), std::string::npos) << pasted[0].second;
  EXPECT_NE(pasted[2].second.find("M 2.000000 2.000000L 4.000000 6.000000"), std::string::npos);
  // The last shape stays on the pasteboard.
  EXPECT_EQ(pasteboard().stringForType("SFVNativePBObject09"), pasted[2].second);
}

// A script that reports an error is logged and the paste goes ahead.
TEST_F(IWorkDrawingTest, PagesPastesAfterAFailingScript) {
  ASSERT_TRUE(scripting().loadText(
      "<scripting><compiled_script name=\"CreateFixedLineInPages.scpt\" error=\"Pages got an error.\"/></scripting>"));
  load("pages.xml");
  EXPECT_TRUE(drawing().drawInPages(drawingRecord("610,505,620,510", kOnPage2)));
  EXPECT_EQ(log.countExact('E', "Script Error, Pages got an error."), 1);
  EXPECT_EQ(scripting().application("Pages")->pasted.size(), 1u);
}

TEST_F(IWorkDrawingTest, ARecordWithoutShapesLeavesThePasteboardAndTheApplicationAlone) {
  load("pages.xml");
  ASSERT_TRUE(pasteboard().declareTypes({Pasteboard::kStringType}));
  ASSERT_TRUE(pasteboard().setString(Pasteboard::kStringType, "the teacher's copy"));
  ASSERT_TRUE(pasteboard().offerCopy());
  // Nothing, too few fields, and a drawing between the pages.
  for (const MovieValue& value : {MovieValue(), MovieValue("1|{}|2"), MovieValue(drawingRecord("600,460", "590,458,20,4"))}) {
    EXPECT_FALSE(drawing().drawInPages(value));
  }
  EXPECT_EQ(pasteboard().stringForType(Pasteboard::kStringType), "the teacher's copy");
  for (const std::string& command : scripting().commands()) {
    EXPECT_EQ(command.find("paste"), std::string::npos) << command;
    EXPECT_EQ(command.find("compiled script"), std::string::npos) << command;
  }
}

TEST_F(IWorkDrawingTest, KeynoteMeasuresItsZoomOnceAfterOpening) {
  load("keynote.xml");
  std::string record = drawingRecord("400,300,450,350", "380,280,100,100");
  send("openkeynote");
  EXPECT_TRUE(send("drawinkeynote", record));
  std::vector<std::string> first = sent();
  auto measured = [](const std::vector<std::string>& commands) {
    return std::count(commands.begin(), commands.end(), "System Events: key code 51 to process \"Keynote\"");
  };
  EXPECT_EQ(measured(first), 1);
  std::vector<std::string> tail(first.end() - 3, first.end());
  EXPECT_EQ(tail, pasteCycle("Keynote"));
  EXPECT_TRUE(send("drawinkeynote", record));
  std::vector<std::string> second = sent();
  EXPECT_EQ(measured(second), 0);
  EXPECT_EQ(second.front(), "Keynote: get name of slideshow 1");
  // A picture 100 screen points wide at 75 % is 133.3 points in the slide.
  EXPECT_NE(scripting().application("Keynote")->pasted.back().second.find("sfa:w=\"133.3333\""), std::string::npos);
  // Opening again forgets the zoom.
  send("openkeynote");
  EXPECT_EQ(drawing().keynoteScale(), 0);
}

// The Rectangle menu item is answered but inserts nothing (disabled while the teacher edits
// text): no zoom, so nothing is drawn, and the teacher's picture is neither measured nor deleted.
TEST_F(IWorkDrawingTest, KeynoteDrawsNothingWhenTheRectangleIsNotInserted) {
  load("keynote.xml");
  scripting()
      .element(ScriptReference::process("Keynote")
                   .element("menu bar", 1)
                   .named("menu bar item", "Insert")
                   .element("menu", 1)
                   .named("menu item", "Shape")
                   .element("menu", 1)
                   .named("menu item", "Rectangle"))
      ->inserts.reset();
  send("openkeynote");
  EXPECT_FALSE(send("drawinkeynote", drawingRecord("400,300,450,350", "380,280,100,100")));
  for (const std::string& command : sent()) {
    EXPECT_EQ(command.find("key code"), std::string::npos) << command;
    EXPECT_EQ(command.find("paste"), std::string::npos) << command;
  }
  EXPECT_TRUE(scripting().application("Keynote")->pasted.empty());
  EXPECT_EQ(log.countExact('W', "The Rectangle menu item inserted nothing: no zoom measured, nothing deleted"), 1);
  EXPECT_EQ(drawing().keynoteScale(), 0);
}

TEST_F(IWorkDrawingTest, NumbersSelectsAllBeforePastingAndDrawsOnlyWithADocument) {
  load("numbers.xml");
  std::string record = drawingRecord("300,300,350,320", "280,280,100,100");
  // The last "opennumbers" answered NO (Numbers was not running, so it had no document to draw
  // into): nothing is drawn, and the panel still comes back.
  scripting().application("Numbers")->running = false;
  EXPECT_FALSE(send("opennumbers"));
  EXPECT_FALSE(helper->isActive());
  sent();
  EXPECT_FALSE(send("drawinnumbers", record));
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(helper->isActive());

  EXPECT_TRUE(drawing().drawInNumbers(record));
  std::vector<std::string> commands = sent();
  std::vector<std::string> tail(commands.end() - 4, commands.end());
  EXPECT_EQ(tail, pasteCycle("Numbers", true));
  EXPECT_EQ(scripting().application("Numbers")->pasted.size(), 1u);
}

// On a display with the real clipboard: after "drawinpages" the last shape stays on the X
// clipboard under the iWork type, for any program to paste.
TEST_F(IWorkDrawingTest, TheLastShapeStaysOnTheX11Clipboard) {
  Xvfb server;
  if (!server.available()) GTEST_SKIP() << server.reason();
  DisplayEnvironment display(server.display());
  std::string reason;
  auto clipboard = X11Pasteboard::create(&reason);
  ASSERT_TRUE(clipboard) << reason;
  platform->pasteboard = std::move(clipboard);
  load("pages.xml");
  EXPECT_TRUE(send("drawinpages", drawingRecord(kThreeStrokes, kOnPage2)));
  auto& pasted = scripting().application("Pages")->pasted;
  ASSERT_EQ(pasted.size(), 3u);
  EXPECT_EQ(pasted[2].second.find("M 2.000000 2.000000L 4.000000 6.000000") != std::string::npos, true);
  EXPECT_EQ(xclipPaste("SFVNativePBObject09"), pasted[2].second);
}

}  // namespace
}  // namespace mirovale::test

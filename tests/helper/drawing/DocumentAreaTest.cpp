// The document area and zoom of Pages, Keynote and Numbers on the simulated applications: what
// each application was asked, in order, and what it answers.

#include <gtest/gtest.h>

#include "ScriptingFixture.h"
#include "helper/drawing/DrawingRecord.h"
#include "helper/drawing/DrawingTargets.h"
#include "support/EnvScope.h"

namespace mirovale::test {
namespace {

// Checks how the drawing helper reads the document area, zoom and paper size of Pages, Keynote and
// Numbers from simulated scripting worlds loaded from XML fixtures. Each test loads a fixture,
// calls boundsOfApp, scaleOfApp, paperSizeOfPages or selectPageInPages through drawing(), then
// compares the exact commands sent and the log lines written. sent() returns only the commands
// sent since its previous call, so each comparison covers one step. Several tests change the world
// between calls, by clearing documents, removing properties, hooking commands or swapping in a
// freshly loaded world, to show which answers are kept and which are asked again.
const std::string& kFixtures = kScriptingFixtures;

using DocumentAreaTest = ScriptingTest;

// The element under which the page groups are counted and measured; the Pages expectations build
// their System Events paths from it.
const std::string kPagesContainer =
    "UI element 1 of scroll area 1 of splitter group 1 of window \"Lesson notes\" of process \"Pages\"";

// The helper counts the page groups and reads each one's position and size until one holds the
// origin. Here that is group 2, so group 3 is never read. It then reads each paragraph's page
// number until one lies on page 2, which is paragraph 3 of 5, and puts the insertion point before
// it.
TEST_F(DocumentAreaTest, PagesAreaIsThePageHoldingTheOriginWhichIsSelected) {
  load("pages.xml");
  // Page 2 spans x 567 to 873 and y 466 to 862, so an origin on its top edge at y 466 counts as
  // inside.
  EXPECT_EQ(drawing().boundsOfApp(kPagesTarget, DrawingPoint{600, 466}), (Rect{567, 466, 306, 396}));
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "Pages: get name of document 1",
                        "System Events: get position of splitter group 1 of window \"Lesson notes\" of process \"Pages\"",
                        "System Events: count each group of " + kPagesContainer,
                        "System Events: get position of group 1 of " + kPagesContainer,
                        "System Events: get size of group 1 of " + kPagesContainer,
                        "System Events: get position of group 2 of " + kPagesContainer,
                        "System Events: get size of group 2 of " + kPagesContainer,
                        "Pages: count each paragraph of document 1",
                        "Pages: get page number of containing page of paragraph 1 of document 1",
                        "Pages: get page number of containing page of paragraph 2 of document 1",
                        "Pages: get page number of containing page of paragraph 3 of document 1",
                        "Pages: select insertion point before paragraph 3 of document 1",
                    }));
  // numberOfPages is the group count of 3, even though only two groups were measured.
  EXPECT_EQ(log.countExact('D', "numberOfPages=3"), 1);
  EXPECT_EQ(log.countExact('D', "Point {600, 466} is in {{567, 466}, {306, 396}}"), 1);
  EXPECT_EQ(log.countExact('D', "Select page 2"), 1);
  EXPECT_EQ(log.countExact('D', "Number of paragraphs 5"), 1);
}

// The page rectangles are half-open: the left and top edges belong to the page, the right and
// bottom edges do not. Page 1 ends at y 456 and page 2 begins at 466, so 456 falls into the gap.
// Page 3 spans y 872 to 1268, so 1267 is its last row.
TEST_F(DocumentAreaTest, PagesOriginsOnEdgesAndBetweenPages) {
  load("pages.xml");
  struct Case {
    DrawingPoint origin;
    Rect area;
  };
  const std::vector<Case> cases = {
      {{567, 60}, {567, 60, 306, 396}},     // top-left corner of page 1
      {{873, 100}, {}},                     // right edge of page 1: no page
      {{600, 456}, {}},                     // bottom edge of page 1, above page 2
      {{600, 1267}, {567, 872, 306, 396}},  // last row of page 3
  };
  for (const Case& c : cases) {
    // Cleared before each case so that the check below shows whether this case alone selected
    // something.
    scripting().application("Pages")->insertionPoint.reset();
    EXPECT_EQ(drawing().boundsOfApp(kPagesTarget, c.origin), c.area) << pointText(c.origin);
    // A page is selected only when an area is found.
    EXPECT_EQ(scripting().application("Pages")->insertionPoint.has_value(), c.area != Rect{}) << pointText(c.origin);
  }
  // The last case, on page 3, leaves the selection before paragraph 4.
  EXPECT_EQ(scripting().application("Pages")->insertionPoint, "insertion point before paragraph 4 of document 1");
}

// With no documents, each read stops after one Pages command and gives an empty or zero answer.
TEST_F(DocumentAreaTest, PagesWithoutDocument) {
  load("pages.xml");
  scripting().application("Pages")->model.children.clear();
  EXPECT_EQ(drawing().boundsOfApp(kPagesTarget), Rect{});
  EXPECT_EQ(drawing().scaleOfApp(kPagesTarget), 0);
  EXPECT_EQ(drawing().paperSizeOfPages(), Size{});
  EXPECT_EQ(sent(), (std::vector<std::string>{"Pages: get name of document 1", "Pages: get view scale of window of document 1",
                                              "Pages: get paper size of document 1"}));

  // A world loaded afresh from the same fixture replaces the emptied one. Scale 50 and paper 612 x
  // 792 are now read, so the earlier failed reads were not kept.
  SimApplicationScripting fresh;
  ASSERT_TRUE(fresh.load(kFixtures + "pages.xml"));
  platform->sim.scripting().world = std::move(fresh.world);
  EXPECT_EQ(drawing().scaleOfApp(kPagesTarget), 50);
  EXPECT_EQ(drawing().paperSizeOfPages(), (Size{612, 792}));
}

// A read sent to Pages while it is not running starts it, as an Apple Event does; with no
// document there is no area and nothing is selected. With two documents the first one's window
// is read.
TEST_F(DocumentAreaTest, PagesNotRunningOrWithTwoDocuments) {
  // The world knows Pages only by name and path, with no model, so nothing Pages could answer
  // exists.
  ASSERT_TRUE(scripting().loadText("<scripting><application name=\"Pages\" path=\"/Applications/Pages.app\"/>"
                                   "</scripting>"));
  makeHelper();
  EXPECT_EQ(drawing().boundsOfApp(kPagesTarget, DrawingPoint{600, 466}), Rect{});
  EXPECT_EQ(sent(), std::vector<std::string>{"Pages: get name of document 1"});
  // The one command got no reply, and the simulation counts one launch.
  EXPECT_EQ(scripting().log.back().reply, std::nullopt);
  EXPECT_EQ(scripting().launchedApplications().size(), 1u);

  SimApplicationScripting two;
  ASSERT_TRUE(two.load(kFixtures + "pages.xml"));
  auto& documents = two.application("Pages")->model.children;
  auto other = std::make_unique<SimScriptElement>();
  other->kind = "document";
  other->properties["name"] = std::string("Other");
  // Placed after the fixture's first child, so document 1 stays the fixture's and the area matches
  // the single-document case.
  documents.insert(documents.begin() + 1, std::move(other));
  scripting().world = std::move(two.world);
  EXPECT_EQ(drawing().boundsOfApp(kPagesTarget, DrawingPoint{600, 466}), (Rect{567, 466, 306, 396}));
}

// No paragraph lies on page 4, so all five are read and nothing is selected. For page 1, the
// search stops at paragraph 1.
TEST_F(DocumentAreaTest, SelectingPages) {
  load("pages.xml");
  drawing().selectPageInPages(4);
  EXPECT_FALSE(scripting().application("Pages")->insertionPoint);
  EXPECT_EQ(sent().size(), 6u);  // the count and five paragraphs
  drawing().selectPageInPages(1);
  EXPECT_EQ(sent(), (std::vector<std::string>{"Pages: count each paragraph of document 1",
                                              "Pages: get page number of containing page of paragraph 1 of document 1",
                                              "Pages: select insertion point before paragraph 1 of document 1"}));
}

// The Keynote slide canvas, whose UI elements are counted before and after the rectangle click.
const std::string kKeynoteCanvas =
    "UI element 1 of scroll area 1 of splitter group 2 of splitter group 1 of window \"Lesson slides\" of process "
    "\"Keynote\"";
// The menu click that inserts the measuring rectangle.
const std::string kRectangleClick =
    "System Events: click menu item \"Rectangle\" of menu 1 of menu item \"Shape\" of menu 1 of menu bar item "
    "\"Insert\" of menu bar 1 of process \"Keynote\"";

// Resolves the same path as kKeynoteCanvas, so tests can inspect or change the canvas's children
// directly.
SimScriptElement& keynoteCanvas(SimApplicationScripting& scripting) {
  return *scripting.element(ScriptReference::process("Keynote")
                                .named("window", "Lesson slides")
                                .element("splitter group", 1)
                                .element("splitter group", 2)
                                .element("scroll area", 1)
                                .element("UI element", 1));
}

// The Rectangle menu item. Its inserts value, when set, is what a click adds to the canvas: with
// {75, 75} the zoom reads 75, and when reset the click adds nothing.
SimScriptElement& rectangleItem(SimApplicationScripting& scripting) {
  return *scripting.element(ScriptReference::process("Keynote")
                                .element("menu bar", 1)
                                .named("menu bar item", "Insert")
                                .element("menu", 1)
                                .named("menu item", "Shape")
                                .element("menu", 1)
                                .named("menu item", "Rectangle"));
}

// The teacher's 200 x 150 picture, selected, is the canvas's only element.
void expectPictureKept(SimApplicationScripting& scripting) {
  auto& canvas = keynoteCanvas(scripting);
  // ASSERT returns from the helper before children[0] is read on an empty canvas.
  ASSERT_EQ(canvas.children.size(), 1u);
  EXPECT_EQ(canvas.children[0]->kind, "image");
}

// The zoom is measured by activating Keynote and counting the canvas elements. It then clicks
// Rectangle, counts again, reads the size of the last element (-1) and presses Delete (key code
// 51) to remove the rectangle it inserted.
TEST_F(DocumentAreaTest, KeynoteZoomIsMeasuredOnceWithARectangleThatIsDeletedAgain) {
  load("keynote.xml");
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 75);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "Keynote: get name of slideshow 1",
                        "Keynote: activate",
                        "System Events: count each UI element of " + kKeynoteCanvas,
                        kRectangleClick,
                        "System Events: count each UI element of " + kKeynoteCanvas,
                        "System Events: get size of UI element -1 of " + kKeynoteCanvas,
                        "System Events: key code 51 to process \"Keynote\"",
                    }));
  // The second read sends nothing, so the measured zoom is kept.
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 75);
  EXPECT_TRUE(sent().empty());
  expectPictureKept(scripting());
  // The area is the canvas rectangle; the debug line logs it with six decimals.
  EXPECT_EQ(drawing().boundsOfApp(kKeynoteTarget), (Rect{320, 120, 768, 576}));
  EXPECT_EQ(log.countExact('D', "Rect x=320.000000,y=120.000000,w=768.000000,h=576.000000"), 1);
}

// The menu item is answered but inserts nothing (it is disabled while the teacher edits text):
// the last element is the teacher's picture, which must be neither read as the zoom nor
// deleted. Nothing is drawn; the next drawing measures again.
TEST_F(DocumentAreaTest, KeynoteClickThatInsertsNothingDeletesNothing) {
  load("keynote.xml");
  rectangleItem(scripting()).inserts.reset();
  // The count after the click equals the count before, so no size is read and no Delete is sent.
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "Keynote: get name of slideshow 1",
                        "Keynote: activate",
                        "System Events: count each UI element of " + kKeynoteCanvas,
                        kRectangleClick,
                        "System Events: count each UI element of " + kKeynoteCanvas,
                    }));
  expectPictureKept(scripting());
  EXPECT_EQ(log.countExact('W', "The Rectangle menu item inserted nothing: no zoom measured, nothing deleted"), 1);


  // With the insertion restored, the next read measures again and still leaves only the picture.
  rectangleItem(scripting()).inserts = std::vector<double>{75, 75};
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 75);
  expectPictureKept(scripting());
}

// The rectangle was inserted but its size gets no answer: no zoom, but the rectangle is the
// click's own and is deleted again.
TEST_F(DocumentAreaTest, KeynoteRectangleWithoutSizeIsStillDeleted) {
  load("keynote.xml");
  // Runs for each command sent. The rfind(..., 0) prefix test limits it to the click, and removing
  // the size from the canvas's last child, the rectangle just inserted, makes the size read come
  // back empty.
  scripting().onCommand = [&](const ScriptCommand& command) {
    if (command.command.rfind("click ", 0) != 0) return;
    auto& canvas = keynoteCanvas(scripting());
    canvas.children.back()->properties.erase("size");
  };
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 0);
  EXPECT_EQ(log.countExact('W', "Size is nil"), 1);
  // The count still rose, so the rectangle is deleted even though no zoom was read.
  EXPECT_EQ(sent().back(), "System Events: key code 51 to process \"Keynote\"");
  expectPictureKept(scripting());
}

// Without access for assistive devices the canvas cannot be counted: nothing is clicked and no
// Delete may follow, as it would delete the teacher's selection; the zoom stays unmeasured and
// is asked again next time.
TEST_F(DocumentAreaTest, KeynoteSendsNoDeleteWhenTheRectangleWasNotInserted) {
  load("keynote.xml");
  // With UI elements disabled, the first count fails, so the helper stops there: no click and no
  // Delete.
  scripting().world.uiElementsEnabled = false;
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 0);
  EXPECT_EQ(log.countExact('W', "Size is nil"), 1);
  EXPECT_EQ(sent().back(), "System Events: count each UI element of " + kKeynoteCanvas);
  // The area is empty as well while the canvas cannot be read.
  EXPECT_EQ(drawing().boundsOfApp(kKeynoteTarget), Rect{});
  scripting().world.uiElementsEnabled = true;
  // Once re-enabled, the zoom is measured in full, ending with the Delete of the new rectangle.
  EXPECT_EQ(drawing().scaleOfApp(kKeynoteTarget), 75);
  EXPECT_EQ(sent().back(), "System Events: key code 51 to process \"Keynote\"");
  expectPictureKept(scripting());
}

TEST_F(DocumentAreaTest, NumbersZoomTexts) {
  load("numbers.xml");
  auto* popUp = scripting().element(ScriptReference::process("Numbers")
                                        .named("window", "Budget")
                                        .element("splitter group", 1)
                                        .element("splitter group", 2)
                                        .element("splitter group", 1)
                                        .element("scroll area", 2)
                                        .element("pop up button", 1));
  ASSERT_TRUE(popUp);
  // Fixes the locale for the English cases; EnvScope restores it when the test ends.
  EnvScope locale("LC_ALL", "en_US.UTF-8");
  struct Case {
    std::optional<ScriptValue> value;
    double zoom;
  };
  // A number directly followed by one percent sign is read, and a trailing space is tolerated. A
  // doubled sign, a digit after the sign, a missing sign or no number at all gives 0. A missing
  // value gives 100, as does 5%.
  const std::vector<Case> cases = {
      {std::string("125%"), 125},  {std::string("50%"), 50},  {std::string("5%"), 100},
      {std::string("zoom"), 0},    {std::string("125% "), 125}, {std::string("125%%"), 0},
      {std::string("12%5"), 0},    {std::string("125"), 0},    {std::nullopt, 100},
  };
  for (const Case& c : cases) {
    // Erased first so that the nullopt case really has no value, not the previous case's.
    popUp->properties.erase("value");
    if (c.value) popUp->properties["value"] = *c.value;
    EXPECT_EQ(drawing().scaleOfApp(kNumbersTarget), c.zoom) << (c.value ? scriptValueText(*c.value) : "missing");
  }
  // German and French write a space of one kind or another between number and sign; the
  // zoom pop-up and a typing teacher may use any of them.
  struct LocaleCase {
    const char* locale;
    const char* text;
    double zoom;
  };
  // 12,5 uses the German decimal comma to give 12.5. The French narrow no-break space is read as a
  // thousands separator, giving 1250. Turkish puts the sign first. Text left after the sign gives
  // 0.
  const std::vector<LocaleCase> localeCases = {
      {"de_DE.UTF-8", "125\u202f%", 125}, {"de_DE.UTF-8", "125\u00a0%", 125}, {"de_DE.UTF-8", "125 %", 125},
      {"de_DE.UTF-8", "12,5 %", 12.5},     {"fr_FR.UTF-8", "125\u202f%", 125}, {"fr_FR.UTF-8", "1\u202f250 %", 1250},
      {"tr_TR.UTF-8", "%125", 125},        {"de_DE.UTF-8", "125 % 5", 0},
  };
  for (const LocaleCase& c : localeCases) {
    // Each case overrides the locale only for its own iteration.
    EnvScope locale2("LC_ALL", c.locale);
    popUp->properties["value"] = std::string(c.text);
    EXPECT_EQ(drawing().scaleOfApp(kNumbersTarget), c.zoom) << c.locale << " " << c.text;
  }
  EXPECT_EQ(drawing().boundsOfApp(kNumbersTarget), (Rect{240, 200, 1000, 650}));
  // With no documents the zoom falls back to 100 but the area is empty.
  scripting().application("Numbers")->model.children.clear();
  EXPECT_EQ(drawing().scaleOfApp(kNumbersTarget), 100);
  EXPECT_EQ(drawing().boundsOfApp(kNumbersTarget), Rect{});
}

TEST_F(DocumentAreaTest, OtherCodesAskNothing) {
  load("word2011.xml");
  // Word, Excel, PowerPoint and the bare codes 3 and 0 all give an empty area and zoom 100.
  for (int code : {int(kWordTarget), int(kExcelTarget), int(kPowerPointTarget), 3, 0}) {
    EXPECT_EQ(drawing().boundsOfApp(code, DrawingPoint{150, 200}), Rect{}) << code;
    EXPECT_EQ(drawing().scaleOfApp(code), 100) << code;
  }
  // No command at all reached the simulated scripting.
  EXPECT_TRUE(scripting().log.empty());
}

TEST_F(DocumentAreaTest, PointHelpers) {
  // calculateOffsetFor subtracts the rectangle's origin from a point inside it. The right and
  // bottom edges are outside and give {-1, -1}: (15, 12) lies on x = 10 + 5.
  EXPECT_EQ(DrawingArea::calculateOffsetFor({10, 10}, {10, 10, 5, 5}), (DrawingPoint{0, 0}));
  EXPECT_EQ(DrawingArea::calculateOffsetFor({14.5f, 14.5f}, {10, 10, 5, 5}), (DrawingPoint{4.5f, 4.5f}));
  EXPECT_EQ(DrawingArea::calculateOffsetFor({15, 12}, {10, 10, 5, 5}), (DrawingPoint{-1, -1}));
  // pointInApp subtracts the origin without an edge check, for both Pages and Keynote: (15, 12)
  // gives (5, 2) and (5, 2) gives (-5, -8).
  EXPECT_EQ(DrawingArea::pointInApp(kPagesTarget, {15, 12}, {10, 10, 5, 5}), (DrawingPoint{5, 2}));
  EXPECT_EQ(DrawingArea::pointInApp(kKeynoteTarget, {5, 2}, {10, 10, 5, 5}), (DrawingPoint{-5, -8}));
}

}  // namespace
}  // namespace mirovale::test

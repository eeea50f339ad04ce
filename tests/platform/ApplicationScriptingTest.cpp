// The simulated scriptable applications: their worlds from fixtures, references resolved as the
// drawing code writes them, what the applications do and record, and the script runner.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Files.h"
#include "platform/linux/NoApplicationScripting.h"
#include "platform/sim/SimApplicationScripting.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

const std::string kFixtures = std::string(MV_SOURCE_DIR) + "/tests/fixtures/scripting/";

// Loads one fixture world into a fresh simulation; a failed load is reported through EXPECT with
// its error, but the test goes on with whatever the simulation then holds.
SimApplicationScripting world(const std::string& fixture) {
  SimApplicationScripting scripting;
  std::string error;
  EXPECT_TRUE(scripting.load(kFixtures + fixture, &error)) << error;
  return scripting;
}

// The Pages fixture's window, named after its document "Lesson notes", as the later reads of the
// document's name confirm.
ScriptReference pagesWindow() { return ScriptReference::process("Pages").named("window", "Lesson notes"); }

TEST(SimApplicationScripting, EveryFixtureHoldsItsRunningApplicationWithADocument) {
  // Each fixture file paired with its application's name and the element class its documents use,
  // such as slideshow for Keynote.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
      {"pages.xml", {"Pages", "document"}},
      {"keynote.xml", {"Keynote", "slideshow"}},
      {"numbers.xml", {"Numbers", "document"}},
      {"word2011.xml", {"Microsoft Word", "document"}},
      {"powerpoint2011.xml", {"Microsoft PowerPoint", "presentation"}},
      {"excel2011.xml", {"Microsoft Excel", "workbook"}},
  };
  // Loading a fixture counts its running application as launched, so each world lists exactly one
  // launched application, whose path is the one the workspace lookup answers.
  for (const auto& [file, expected] : cases) {
    auto scripting = world(file);
    const auto& [name, kind] = expected;
    // Asserted rather than expected because the launched list below dereferences this optional.
    ASSERT_TRUE(scripting.fullPathForApplication(name)) << file;
    EXPECT_EQ(scripting.launchedApplications(),
              (std::vector<LaunchedApplication>{{name, *scripting.fullPathForApplication(name)}}));
    EXPECT_EQ(scripting.count(ScriptReference(name), kind), 1) << file;
    // Index 1 is the first document; std::get throws if the fixture gave the name as anything but
    // text.
    auto documentName = scripting.get(ScriptReference(name).element(kind, 1), "name");
    ASSERT_TRUE(documentName) << file;
    // The process shows a window named as the document.
    EXPECT_TRUE(scripting.element(
        ScriptReference::process(name).named("window", std::get<std::string>(*documentName))))
        << file;
  }
}

TEST(SimApplicationScripting, ReadsFollowTheElementPathsAndAreRecordedWithTheirReplies) {
  auto scripting = world("pages.xml");
  // A user interface path through System Events, written outermost last as the drawing code builds
  // it.
  ScriptReference container = pagesWindow().element("splitter group", 1).element("scroll area", 1).element("UI element", 1);
  EXPECT_EQ(scripting.count(container, "group"), 3);
  EXPECT_EQ(scriptNumberPair(scripting.get(container.element("group", 2), "position")), std::pair(567.0, 466.0));
  // Index -1 means the last element, so with three groups this reads group 3; the log keeps the
  // index as written, "group -1".
  EXPECT_EQ(scripting.get(container.element("group", -1), "size"), ScriptValue(std::vector<double>{306, 396}));
  // One past the three groups: no value, and the log records "(no reply)".
  EXPECT_EQ(scripting.get(container.element("group", 4), "size"), std::nullopt);
  ScriptReference document = ScriptReference("Pages").element("document", 1);
  // A property reference reads through the document's window; application references go to the
  // application itself, while process references go to System Events, as the log prefixes show.
  EXPECT_EQ(scripting.get(document.property("window"), "view scale"), ScriptValue(50.0));
  EXPECT_EQ(scripting.get(document.element("paragraph", 3).property("containing page"), "page number"),
            ScriptValue(2.0));
  EXPECT_TRUE(scripting.select(document.element("paragraph", 3).insertionPointBefore()));
  // The application record is found here under a lowercase name.
  EXPECT_EQ(scripting.application("pages")->insertionPoint, "insertion point before paragraph 3 of document 1");

  std::vector<std::string> texts;
  // Every read and command is logged as "target: command", with " -> reply" when there is one.
  for (const ScriptCommand& entry : scripting.log) texts.push_back(entry.text());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "System Events: count each group of UI element 1 of scroll area 1 of splitter group 1 of window "
                       "\"Lesson notes\" of process \"Pages\" -> 3",
                       "System Events: get position of group 2 of UI element 1 of scroll area 1 of splitter group 1 of "
                       "window \"Lesson notes\" of process \"Pages\" -> {567, 466}",
                       "System Events: get size of group -1 of UI element 1 of scroll area 1 of splitter group 1 of "
                       "window \"Lesson notes\" of process \"Pages\" -> {306, 396}",
                       "System Events: get size of group 4 of UI element 1 of scroll area 1 of splitter group 1 of "
                       "window \"Lesson notes\" of process \"Pages\" -> (no reply)",
                       "Pages: get view scale of window of document 1 -> 50",
                       "Pages: get page number of containing page of paragraph 3 of document 1 -> 2",
                       "Pages: select insertion point before paragraph 3 of document 1",
                   }));
}

// Without access for assistive devices "System Events" answers nothing about processes and
// sends no keys; the applications' own scripting still answers.
TEST(SimApplicationScripting, AssistiveAccessOffRefusesUserInterfaceScriptingOnly) {
  auto scripting = world("pages.xml");
  ScriptReference systemEvents(ApplicationScripting::kSystemEvents);
  // Turning this off answers the process reads and key sending below with nothing or false, but
  // leaves the document read through Pages itself working.
  EXPECT_TRUE(scripting.set(systemEvents, "UI elements enabled", false));
  EXPECT_EQ(scripting.get(systemEvents, "UI elements enabled"), ScriptValue(false));
  EXPECT_EQ(scripting.get(pagesWindow().element("splitter group", 1), "position"), std::nullopt);
  EXPECT_FALSE(scripting.keystroke("v", kCommandDown));
  EXPECT_FALSE(scripting.keyCode(51, ScriptReference::process("Pages")));
  EXPECT_EQ(scripting.get(ScriptReference("Pages").element("document", 1), "name"), ScriptValue(std::string("Lesson notes")));
}

TEST(SimApplicationScripting, ApplicationsStartOnTheirFirstCommandAndAreMissingWhenNotInstalled) {
  auto scripting = world("pages.xml");
  // Marks the fixture's application as not running, so that the next command has to start it.
  scripting.application("Pages")->running = false;
  // The process shows nothing while the application is not running; reads do not start it.
  EXPECT_FALSE(scripting.element(ScriptReference::process("Pages")));
  EXPECT_TRUE(scripting.launchedApplications().empty());
  // The make command starts Pages (one launch) and adds a document to the fixture's one, giving
  // two; index -1 then reads the new document's template name.
  EXPECT_TRUE(scripting.make("Pages", "document", {{"template name", std::string("Blank")}}));
  EXPECT_EQ(scripting.launchedApplications().size(), 1u);
  EXPECT_EQ(scripting.count(ScriptReference("Pages"), "document"), 2);
  EXPECT_EQ(scripting.get(ScriptReference("Pages").element("document", -1), "template name"),
            ScriptValue(std::string("Blank")));

  // Keynote is not in the Pages world: activating fails and counting answers nothing, yet both
  // commands are still recorded below.
  EXPECT_FALSE(scripting.activate("Keynote"));
  EXPECT_EQ(scripting.count(ScriptReference("Keynote"), "slideshow"), std::nullopt);
  EXPECT_EQ(scripting.fullPathForApplication("Keynote"), std::nullopt);
  // The workspace finds a name whatever its capitals.
  EXPECT_TRUE(scripting.fullPathForApplication("PAGES"));
  // commands() lists the commands without replies; the process read and the path lookups are not
  // among them.
  EXPECT_EQ(scripting.commands(), (std::vector<std::string>{
                                      "Pages: make new document with properties {template name:\"Blank\"}",
                                      "Pages: count each document",
                                      "Pages: get template name of document -1",
                                      "Keynote: activate",
                                      "Keynote: count each slideshow",
                                  }));
}

// The Rectangle menu item inserts a shape that the Delete key removes again; a Delete without
// it removes what the teacher had selected.
TEST(SimApplicationScripting, KeynoteRectangleAndDelete) {
  // The Keynote fixture's canvas starts with one element, the teacher's selected picture.
  auto scripting = world("keynote.xml");
  ScriptReference canvas = ScriptReference::process("Keynote")
                               .named("window", "Lesson slides")
                               .element("splitter group", 1)
                               .element("splitter group", 2)
                               .element("scroll area", 1)
                               .element("UI element", 1);
  ScriptReference rectangle = ScriptReference::process("Keynote")
                                  .element("menu bar", 1)
                                  .named("menu bar item", "Insert")
                                  .element("menu", 1)
                                  .named("menu item", "Shape")
                                  .element("menu", 1)
                                  .named("menu item", "Rectangle");
  EXPECT_EQ(scripting.count(canvas, "UI element"), 1);
  // The Rectangle item inserts a 75 by 75 shape as the last element and selects it.
  EXPECT_TRUE(scripting.click(rectangle));
  EXPECT_EQ(scripting.get(canvas.element("UI element", -1), "size"), ScriptValue(std::vector<double>{75, 75}));
  EXPECT_TRUE(scripting.keyCode(51, ScriptReference::process("Keynote")));
  // The key removes the selected rectangle, leaving the picture as the last and only element at
  // 200 by 150.
  EXPECT_EQ(scripting.count(canvas, "UI element"), 1);
  EXPECT_EQ(scripting.get(canvas.element("UI element", -1), "size"), ScriptValue(std::vector<double>{200, 150}));
  // The picture lost its selection to the rectangle.
  EXPECT_TRUE(scripting.keyCode(51, ScriptReference::process("Keynote")));
  // The second key press removes nothing, since the picture is no longer selected after the
  // rectangle took the selection.
  EXPECT_EQ(scripting.count(canvas, "UI element"), 1);
  // The fixture has no Oval item, so the click fails.
  EXPECT_FALSE(scripting.click(rectangle.named("menu item", "Oval")));

  auto untouched = world("keynote.xml");
  // In a fresh world the picture is still selected, and the same key removes it, leaving none.
  EXPECT_TRUE(untouched.keyCode(51, ScriptReference::process("Keynote")));
  EXPECT_EQ(untouched.count(canvas, "UI element"), 0);
}

TEST(SimApplicationScripting, CommandVPastesThePasteboardIntoTheFrontApplication) {
  auto scripting = world("pages.xml");
  std::string copied = "<sf:drawable-shape/>";
  // Only this pasteboard type yields data; every other type answers nothing.
  scripting.pasteboard = [&](const std::string& type) -> std::optional<std::string> {
    if (type == "SFVNativePBObject09") return copied;
    return std::nullopt;
  };
  std::vector<std::string> seen;
  scripting.onCommand = [&](const ScriptCommand& entry) { seen.push_back(entry.command); };
  // Command-V is accepted even with no application in front, but nothing is pasted.
  EXPECT_TRUE(scripting.keystroke("v", kCommandDown));  // nothing in front yet
  EXPECT_TRUE(scripting.activate("Pages"));
  EXPECT_TRUE(scripting.keystroke("v", kCommandDown));
  // Command-Shift-A pastes nothing, so the pasted list keeps one entry; the log names the
  // modifiers as "command down, shift down" whatever the order of the flags.
  EXPECT_TRUE(scripting.keystroke("a", kShiftDown | kCommandDown));
  auto& pasted = scripting.application("Pages")->pasted;
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0].second, copied);
  // Entries 0 to 2 are the first keystroke, the activation and the second keystroke; the paste
  // they cause is entry 3, logged after its keystroke.
  EXPECT_EQ(scripting.log[3].data, copied);
  EXPECT_EQ(seen, (std::vector<std::string>{"keystroke \"v\" using {command down}", "activate",
                                            "keystroke \"v\" using {command down}", "paste SFVNativePBObject09",
                                            "keystroke \"a\" using {command down, shift down}"}));
}

TEST(SimApplicationScripting, AddInCommandsListTheFile) {
  auto word = world("word2011.xml");
  EXPECT_EQ(word.count(ScriptReference("Microsoft Word"), "add-in"), 0);
  // Word lists the added file as an add-in named after the file's last path part.
  EXPECT_TRUE(word.addAddIn("Microsoft Word", "file:///Bundle/MiroVale.dotm", true));
  EXPECT_EQ(word.get(ScriptReference("Microsoft Word").element("add-in", 1), "name"),
            ScriptValue(std::string("MiroVale.dotm")));

  auto powerpoint = world("powerpoint2011.xml");
  ScriptReference addIn = ScriptReference("Microsoft PowerPoint").named("add-in", "MiroVale");
  // Setting loaded fails until the add-in is registered; after registering it reads false until
  // set.
  EXPECT_FALSE(powerpoint.set(addIn, "loaded", true));
  EXPECT_TRUE(powerpoint.registerAddIn("Microsoft PowerPoint", "file:///Bundle/MiroVale.ppam"));
  EXPECT_EQ(powerpoint.get(addIn, "loaded"), ScriptValue(false));
  EXPECT_TRUE(powerpoint.set(addIn, "loaded", true));
  EXPECT_EQ(powerpoint.get(addIn, "loaded"), ScriptValue(true));

  auto excel = world("excel2011.xml");
  // Here the add-in's name carries its extension, and installed is set without any register call
  // first.
  ScriptReference xlam = ScriptReference("Microsoft Excel").named("add-in", "MiroVale.xlam");
  EXPECT_TRUE(excel.set(xlam, "installed", true));
  EXPECT_EQ(excel.get(xlam, "installed"), ScriptValue(true));
}

TEST(SimApplicationScripting, ScriptsRunTheirTellBlocksOrAnswerAnError) {
  auto scripting = world("excel2011.xml");
  // A tell block runs its command against the application, and the command is recorded like any
  // other.
  auto result = scripting.runScript("tell application \"Microsoft Excel\"\nrun VB macro \"MiroVale.DrawFromTemp\"\nend tell");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(scripting.commands().back(), "Microsoft Excel: run VB macro \"MiroVale.DrawFromTemp\"");

  // The "application id" form is accepted as well; the version comes from the fixture.
  result = scripting.runScript("tell application id \"Microsoft Excel\"\nget version\nend tell");
  EXPECT_EQ(result.result, ScriptValue(std::string("14.1.0")));

  // Each of these answers an error: Finder and Keynote are not in this world, and the last script
  // lacks its end tell.
  for (const std::string& text : {std::string("tell application \"Finder\"\nexists file \"x\"\nend tell"),
                                  std::string("tell application \"Keynote\"\nactivate\nend tell"),
                                  std::string("tell application \"Microsoft Excel\"\nactivate")}) {
    EXPECT_TRUE(scripting.runScript(text).error) << text;
  }
  // Loaded on top of the Excel world: a canned result for the script text "x" and a compiled
  // script that always fails with the given error.
  EXPECT_TRUE(scripting.loadText("<scripting><script text=\"x\" result=\"true\"/>"
                                 "<compiled_script name=\"Failing.scpt\" error=\"It failed.\"/></scripting>"));
  EXPECT_EQ(scripting.runScript("x").result, ScriptValue(true));

  std::string folder = makeTempFolder();
  std::ofstream(folder + "/Failing.scpt") << "-- nothing\n";
  std::ofstream(folder + "/Make.scpt") << "tell application \"Microsoft Excel\" -- start\n  make new workbook\nend tell\n";
  // The canned error wins over the file's contents; Make.scpt has no canned entry, so its text
  // runs, its trailing "--" comment ignored, and adds a second workbook.
  EXPECT_EQ(scripting.runCompiledScript(folder + "/Failing.scpt")->error, "It failed.");
  EXPECT_FALSE(scripting.runCompiledScript(folder + "/Make.scpt")->error);
  EXPECT_EQ(scripting.count(ScriptReference("Microsoft Excel"), "workbook"), 2);
  // A missing file or a folder answers nothing at all, not a result carrying an error.
  EXPECT_FALSE(scripting.runCompiledScript(folder + "/Missing.scpt"));
  EXPECT_FALSE(scripting.runCompiledScript(folder));
  removeTree(folder);
}

TEST(SimApplicationScripting, BadFixturesAddNothing) {
  // Not XML, a wrong root, an application without a name, a window outside any application, and a
  // bad simulated menu item; each load fails as a whole, with an error and no applications left.
  for (const std::string& text : {std::string("not xml"), std::string("<world/>"),
                                  std::string("<scripting><application path=\"/x\"/></scripting>"),
                                  std::string("<scripting><application name=\"A\" path=\"/A\"/><window/></scripting>"),
                                  std::string("<scripting><application name=\"A\" path=\"/A\"><process><menu_item "
                                              "sim.inserts=\"75\"/></process></application></scripting>")}) {
    SimApplicationScripting scripting;
    std::string error;
    EXPECT_FALSE(scripting.loadText(text, &error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(scripting.world.applications.empty()) << text;
  }
  SimApplicationScripting scripting;
  std::string error;
  // A device that is not a readable fixture fails too.
  EXPECT_FALSE(scripting.load("/dev/zero", &error));
}

TEST(SimApplicationScripting, FixtureValues) {
  EXPECT_EQ(fixtureValue("true"), ScriptValue(true));
  // Numbers become doubles, and a comma list of numbers a list of doubles; anything not wholly
  // numeric, such as "125%", "14.1.0" or "a,b", stays text.
  EXPECT_EQ(fixtureValue("125"), ScriptValue(125.0));
  EXPECT_EQ(fixtureValue("1, -2.5"), ScriptValue(std::vector<double>{1, -2.5}));
  EXPECT_EQ(fixtureValue("125%"), ScriptValue(std::string("125%")));
  EXPECT_EQ(fixtureValue("14.1.0"), ScriptValue(std::string("14.1.0")));
  // The "text:" prefix keeps a numeric-looking value as text, dropping the prefix.
  EXPECT_EQ(fixtureValue("text:125"), ScriptValue(std::string("125")));
  EXPECT_EQ(fixtureValue("a,b"), ScriptValue(std::string("a,b")));
}

TEST(NoApplicationScripting, NothingIsInstalledAndNothingAnswers) {
  // The scripting used where no scriptable applications exist: no paths, no launches, no replies,
  // failed keys and scripts that answer an error.
  NoApplicationScripting scripting;
  EXPECT_EQ(scripting.fullPathForApplication("Pages"), std::nullopt);
  EXPECT_TRUE(scripting.launchedApplications().empty());
  EXPECT_EQ(scripting.get(ScriptReference("Pages").element("document", 1), "name"), std::nullopt);
  EXPECT_EQ(scripting.count(ScriptReference("Pages"), "document"), std::nullopt);
  EXPECT_FALSE(scripting.keystroke("v", kCommandDown));
  EXPECT_TRUE(scripting.runScript("tell application \"Pages\"\nend tell").error);
}

}  // namespace
}  // namespace mirovale::test

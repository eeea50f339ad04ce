// The iWork handlers: open and prepare Pages, Keynote and Numbers, and draw the movie's drawing
// into the front document the way a user would paste: each shape is put on the pasteboard
// under the iWork native type and pasted into the activated application with Command-V.

#include "helper/drawing/DrawingArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/drawing/DrawingTargets.h"
#include "helper/drawing/ShapeRenderer.h"
#include "platform/ApplicationScripting.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

constexpr int kShapeKind = 2;
constexpr const char* kShapeType = "SFVNativePBObject09";

const char* applicationName(int target) {
  switch (target) {
    case kPagesTarget: return "Pages";
    case kKeynoteTarget: return "Keynote";
    default: return "Numbers";
  }
}

}  // namespace

bool DrawingArea::openPages() { return launchDrawingApp(kPagesTarget); }

bool DrawingArea::openKeynote() {
  // The first drawing after opening measures the zoom again.
  _keynoteScale = 0;
  return launchDrawingApp(kKeynoteTarget);
}

bool DrawingArea::openNumbers() {
  _numbersHasDocument = launchDrawingApp(kNumbersTarget);
  return _numbersHasDocument;
}

bool DrawingArea::drawInPages(const MovieValue& value) { return pasteDrawing(kPagesTarget, value); }
bool DrawingArea::drawInKeynote(const MovieValue& value) { return pasteDrawing(kKeynoteTarget, value); }
bool DrawingArea::drawInNumbers(const MovieValue& value) { return pasteDrawing(kNumbersTarget, value); }

bool DrawingArea::pasteDrawing(int target, const MovieValue& value) {
  LOG_D("%s", value ? value->c_str() : "(null)");
  // The record is plain text (numbers and separators) received as XML text.
  MovieValue record = value ? MovieValue(decodeXmlText(*value)) : std::nullopt;
  std::vector<DrawnStroke> shapes = drawPathAs(kShapeKind, target, record);
  ApplicationScripting& scripting = *platform_.scripting;
  const std::string application = applicationName(target);
  bool placed = false;
  int pasted = 0;
  for (const DrawnStroke& shape : shapes) {
    if (target == kPagesTarget) {
      LOG_D("Pasting content:%s", shape.shapeXml.c_str());
      runScriptResource("CreateFixedLineInPages");
    }
    // Declaring the type empties the pasteboard of what the user had copied.
    platform_.pasteboard->declareTypes({kShapeType});
    placed = platform_.pasteboard->setString(kShapeType, shape.shapeXml) && platform_.pasteboard->offerCopy();
    scripting.activate(application);
    if (target == kNumbersTarget) scripting.keystroke("a", kShiftDown | kCommandDown);
    scripting.keystroke("v", kCommandDown);
    ++pasted;
    if (target == kPagesTarget) LOG_D("Pasting object into Pages.app %d", pasted);
  }
  return placed;
}

std::optional<ScriptResult> DrawingArea::runScriptResource(const std::string& name) {
  auto path = platform_.bundle.pathForResource(name, "scpt");
  if (!path) return std::nullopt;
  auto result = platform_.scripting->runCompiledScript(*path);
  if (result && result->error) LOG_E("Script Error, %s", result->error->c_str());
  return result;
}

}  // namespace mirovale

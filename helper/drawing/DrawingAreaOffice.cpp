// Office drawing: Word, PowerPoint and Excel 2011 opened and prepared, and the movie's drawing
// record handed to the add-in macro that draws it into the front document, with the document
// area's rectangle on the screen.

#include "helper/drawing/DrawingArea.h"

#include <cmath>
#include <limits>

#include "helper/bridge/AreaContext.h"
#include "helper/drawing/DrawingTargets.h"
#include "helper/drawing/OfficeNames.h"
#include "platform/ApplicationScripting.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {
namespace {

// How each application is drawn into.
struct OfficeTarget {
  const char* application;
  const char* documentKind;  // the front document's kind, whose name is its window's
  const char* areaName;      // the document area's element in that window
  const char* areaContainer;  // the element that holds it, if any
};

const OfficeTarget kWordDrawing{office::kWord, "document", "Document Pane", nullptr};
const OfficeTarget kPowerPointDrawing{office::kPowerPoint, "presentation", "Slide Editor Pane", nullptr};
const OfficeTarget kExcelDrawing{office::kExcel, "document", "Content Area", "layout container"};

void logDocumentArea(int target, int x, int y, int width, int height) {
  switch (target) {
    case kWordTarget: LOG_D("Document pane rect x=%d,y=%d,w=%d,h=%d", x, y, width, height); break;
    case kPowerPointTarget: LOG_D("Slide pane rect x=%d,y=%d,w=%d,h=%d", x, y, width, height); break;
    default: LOG_D("Sheet pane rect x=%d,y=%d,w=%d,h=%d", x, y, width, height); break;
  }
}

// A number of the document area read as an integer, as the macro expects; nothing for a value
// no integer holds.
std::optional<int> integerOf(double value) {
  if (!std::isfinite(value) || value <= std::numeric_limits<int>::min() - 1.0 ||
      value >= std::numeric_limits<int>::max() + 1.0) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// The record followed by x, y, width and height, each followed by "|{}|". std::to_string writes
// integers without any locale's grouping.
std::string handOffText(const std::string& record, std::initializer_list<int> numbers) {
  std::string text = record;
  for (int number : numbers) text += std::to_string(number) + "|{}|";
  return text;
}

}  // namespace

bool DrawingArea::openWord() { return launchDrawingApp(kWordTarget); }
bool DrawingArea::openPowerpoint() { return launchDrawingApp(kPowerPointTarget); }
bool DrawingArea::openExcel() { return launchDrawingApp(kExcelTarget); }

bool DrawingArea::drawInWord(const MovieValue& value) { return drawInOffice(kWordTarget, value); }
bool DrawingArea::drawInPowerpoint(const MovieValue& value) { return drawInOffice(kPowerPointTarget, value); }
bool DrawingArea::drawInExcel(const MovieValue& value) { return drawInOffice(kExcelTarget, value); }

bool DrawingArea::drawInOffice(int target, const MovieValue& value) {
  const OfficeTarget& office =
      target == kWordTarget ? kWordDrawing : target == kPowerPointTarget ? kPowerPointDrawing : kExcelDrawing;
  LOG_D("%s", value ? value->c_str() : "(null)");
  auto version = _versionDictionary.find(kOfficeTarget);
  if (version == _versionDictionary.end() || version->second != office::kServedVersion) return false;
  // Written without a record, the file would hand the macro the rectangle as the record's fields.
  if (!value) {
    LOG_W("No drawing record: nothing drawn into %s", office.application);
    return false;
  }
  ApplicationScripting& scripting = *platform_.scripting;

  if (target == kWordTarget) scripting.runVBMacro(office::kWord, office::kSetupMacro);
  if (target == kPowerPointTarget) scripting.activate(office::kPowerPoint);

  auto name = scripting.get(ScriptReference(office.application).element(office.documentKind, 1), "name");
  auto* windowName = name ? std::get_if<std::string>(&*name) : nullptr;
  std::optional<std::pair<double, double>> position, size;
  if (windowName) {
    ScriptReference area = ScriptReference::process(office.application).named("window", *windowName);
    if (office.areaContainer) area = area.named("UI element", office.areaContainer);
    area = area.named("UI element", office.areaName);
    position = scriptNumberPair(scripting.get(area, "position"));
    size = scriptNumberPair(scripting.get(area, "size"));
  }
  std::optional<int> x, y, width, height;
  if (position && size) {
    x = integerOf(position->first);
    y = integerOf(position->second);
    width = integerOf(size->first);
    height = integerOf(size->second);
  }
  if (!x || !y || !width || !height) {
    LOG_W("The document area of %s cannot be read: nothing drawn", office.application);
    return false;
  }
  logDocumentArea(target, *x, *y, *width, *height);

  // The record is used as plain text here: the macro reads the fields as the movie wrote them.
  std::string text = handOffText(decodeXmlText(*value), {*x, *y, *width, *height});
  LOG_D("Write path out to %s", officeHandOffPath_.c_str());
  std::string error;
  // Without the new file the macro would draw the previous drawing again.
  if (!replaceFileAtFixedName(officeHandOffPath_, text, &error)) {
    LOG_W("Failed to write %s: %s", officeHandOffPath_.c_str(), error.c_str());
    return false;
  }

  if (target == kExcelTarget) {
    // Its result and errors are not looked at, as the macro's own are not.
    scripting.runScript(office::excelMacroScript(office::kDrawMacro));
  } else {
    scripting.runVBMacro(office.application, office::kDrawMacro);
  }
  return true;
}

}  // namespace mirovale

#pragma once
// The drawing area: the movie's drawing record rendered for Pages, Keynote and Numbers and pasted
// into them, or handed to the Office add-in macros; the document area and zoom of each target
// application, the targets' preparation and the version map. Main thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helper/bridge/Area.h"
#include "helper/bridge/EventTable.h"
#include "platform/Geometry.h"

namespace mirovale {

class AreaContext;
class XmlNode;
struct DrawnStroke;
struct DrawingPoint;
struct DrawingRect;
struct Platform;
struct ScriptResult;

class DrawingArea : public Area {
 public:
  // Registers the drawing rows, then stores the installed Word's major version (the Office
  // requests act only once the Office version is known).
  explicit DrawingArea(AreaContext& context);

  // ---- iWork drawing (DrawingAreaIWork.cpp) ----------------------------------------------------
  // Open and prepare the application; "openkeynote" also forgets the measured zoom and
  // "opennumbers" keeps whether Numbers has a document to draw into.
  bool openPages();
  bool openKeynote();
  bool openNumbers();
  // Paste each shape of the drawing record into the front document; answer whether the last
  // shape was put on the pasteboard (NO when the record yields none).
  bool drawInPages(const MovieValue& value);
  bool drawInKeynote(const MovieValue& value);
  bool drawInNumbers(const MovieValue& value);
  bool numbersHasDocument() const { return _numbersHasDocument; }
  // Runs the bundle's compiled script NAME.scpt without arguments, logging E "Script Error, %@"
  // with its error; nothing when the script is missing or cannot be loaded.
  std::optional<ScriptResult> runScriptResource(const std::string& name);

  // ---- Document area and zoom (DrawingAreaDocument.cpp) ----------------------------------------
  // Read through the user-interface scripting of "System Events" and the applications' own
  // scripting, for the drawing target codes (helper/drawing/DrawingTargets.h). Screen points,
  // origin at the top-left of the main screen.
  // The document area: for Pages the page that holds the origin (which is also selected); the
  // zero rectangle when it cannot be read, and for codes other than Pages, Keynote and Numbers.
  Rect boundsOfApp(int target, const DrawingPoint& origin);
  Rect boundsOfApp(int target);
  // The zoom percent (100: actual size). Keynote's is measured once, then kept in
  // `_keynoteScale` until "openkeynote".
  double scaleOfApp(int target);
  // Moves the insertion point of the first Pages document to the start of that page.
  void selectPageInPages(int page);
  // The first Pages document's paper size; zero when it cannot be read.
  Size paperSizeOfPages();
  // The point minus the rectangle's top-left corner when the point lies inside, else (-1, -1).
  static DrawingPoint calculateOffsetFor(const DrawingPoint& point, const DrawingRect& bounds);
  // The point minus the rectangle's top-left corner, inside or not; the target is ignored.
  static DrawingPoint pointInApp(int target, const DrawingPoint& screen, const DrawingRect& appBounds);
  double keynoteScale() const { return _keynoteScale; }

  // ---- Drawing record and shape rendering (DrawingArea.cpp) ------------------------------------
  // The record's strokes rendered for the target application: kind 2 gives one iWork shape XML
  // per stroke from the bundle's shape template "iwork.xml", kind 1 one picture (`WordImage`);
  // any other kind gives nothing.
  std::vector<DrawnStroke> drawPathAs(int kind, int target, const std::optional<std::string>& record);
  void writeAttributeValue(const std::optional<std::string>& value, const std::optional<std::vector<XmlNode>>& nodes);

  // ---- Drawing target preparation (DrawingAreaTargets.cpp) -------------------------------------
  // Drawing target codes as in helper/drawing/DrawingTargets.h. Answers whether the application
  // was already running; NO when the target is not served (an Office code without 14 under 8 in
  // the version map or without its add-in).
  bool launchDrawingApp(int target);
  // Whether the Office application's add-in is (now) available; `path` is the add-in file of the
  // bundle.
  bool isAddInInstalled(int target, const std::optional<std::string>& path);
  // Stores a major version under a drawing target code, replacing an earlier entry.
  void setVersion(int version, int target);
  const std::map<int, int>& versionDictionary() const { return _versionDictionary; }
  // At set-up: the installed Word's major version stored under the Office code 8.
  void findOfficeVersion();
  // Checks through scripts: an application's version text, an installed application, a
  // preferences file of the user's.
  std::optional<std::string> getVersionOfApplication(const std::string& name);
  bool isApplicationInstalled(const std::string& name, bool asFolder);
  bool arePreferencesInstalled(const std::string& name);
  // Access for assistive devices ("UI elements enabled" of "System Events").
  bool assistiveDevicesEnabled();
  bool enableAssistiveDevices();
  // Where the Excel add-in is installed, and the hand-off file of the Office macros; tests put
  // them in folders of their own.
  void setOfficeAddInsFolder(std::string folder) { officeAddInsFolder_ = std::move(folder); }
  const std::string& officeAddInsFolder() const { return officeAddInsFolder_; }
  void setOfficeHandOffPath(std::string path) { officeHandOffPath_ = std::move(path); }

  // ---- Office drawing (DrawingAreaOffice.cpp) --------------------------------------------------
  // Each acts only while the version map holds 14 under 8.
  bool openWord();
  bool drawInWord(const MovieValue& value);
  bool openPowerpoint();
  bool drawInPowerpoint(const MovieValue& value);
  bool openExcel();
  bool drawInExcel(const MovieValue& value);
  // The three draw handlers' one path, for the Word, PowerPoint or Excel target code.
  bool drawInOffice(int target, const MovieValue& value);

 private:
  // The iWork draw handlers' one path: render for the target, paste each shape into it.
  bool pasteDrawing(int target, const MovieValue& value);

  AreaContext& context_;
  Platform& platform_;
  // Whether Numbers had a document when last opened; the measured Keynote zoom (0: not
  // measured); the installed applications' major versions by drawing target code; the Excel
  // add-ins folder and the Office hand-off file.
  bool _numbersHasDocument = false;
  double _keynoteScale = 0;
  std::map<int, int> _versionDictionary;
  std::string officeAddInsFolder_ = "/Applications/Microsoft Office 2011/Office/Add-Ins";
  std::string officeHandOffPath_ = "/tmp/path.txt";
};

}  // namespace mirovale

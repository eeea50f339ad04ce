// Drawing target preparation: which targets are served, opening each with a document to draw
// into, the Office add-ins, the version map, and the checks offered through scripts.

#include "helper/drawing/DrawingArea.h"

#include <chrono>
#include <thread>

#include "helper/bridge/FileManagerLegacy.h"
#include "helper/bridge/AreaContext.h"
#include "helper/drawing/DrawingRecord.h"
#include "helper/drawing/DrawingTargets.h"
#include "helper/drawing/OfficeNames.h"
#include "platform/ApplicationScripting.h"
#include "platform/Files.h"
#include "platform/ItemCopy.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SystemVersion.h"

namespace mirovale {
namespace {

// Excel's add-in list is read again only once it has restarted; a shorter pause may find it
// still quitting, a longer one keeps the movie waiting.
constexpr auto kExcelRestartPause = std::chrono::seconds(2);
// Systems from 10.5 have the file manager's newer copy operation, which tells why it failed.
constexpr std::uint32_t kNewerCopySystem = 0x1050;

// The text written as a script value, so that a name can be placed inside the script texts built
// below.
std::string literal(const std::string& text) { return scriptValueText(ScriptValue(text)); }

// A script text of these lines.
std::string lines(const std::vector<std::string>& parts) {
  std::string text;
  // Parts are joined by newlines with none at the end: {"a", "b"} gives "a\nb". An empty first
  // part adds no line break before the second.
  for (const std::string& part : parts) text += (text.empty() ? "" : "\n") + part;
  return text;
}

// The version map as one log line: {8: 14} gives "{ 8 = 14; }", {1: 2, 8: 14} gives "{ 1 = 2; 8 =
// 14; }", and an empty map gives "{}".
std::string mapText(const std::map<int, int>& map) {
  std::string text = "{";
  for (const auto& [code, version] : map) {
    text += (text.size() > 1 ? "; " : " ") + std::to_string(code) + " = " + std::to_string(version);
  }
  return text + (text.size() > 1 ? "; }" : "}");
}

// Searches the add-in list of Word or PowerPoint for a name that contains "MiroVale".
bool listsAddIn(ApplicationScripting& scripting, const char* application) {
  // A count without an answer reads as zero add-ins, so the answer is NO. Names match by
  // substring, so any add-in whose name contains the add-in name counts.
  ScriptReference app(application);
  int count = scripting.count(app, "add-in").value_or(0);
  for (int i = 1; i <= count; ++i) {
    auto name = scripting.get(app.element("add-in", i), "name");
    auto* text = name ? std::get_if<std::string>(&*name) : nullptr;
    if (text && text->find(office::kAddInName) != std::string::npos) return true;
  }
  return false;
}

// Only a boolean true counts; a missing value, a string or a number reads as NO.
bool isTrue(const std::optional<ScriptValue>& value) {
  auto* flag = value ? std::get_if<bool>(&*value) : nullptr;
  return flag && *flag;
}

// A script's result as a boolean; NO for an error (logged) or no result.
bool scriptAnswer(const ScriptResult& result) {
  if (result.error) {
    LOG_E("Script Error, %s", result.error->c_str());
    return false;
  }
  return isTrue(result.result);
}

}  // namespace

// Answers NO without messaging the movie for unknown codes and for Office codes that are not
// served. For a served Office code, isAddInInstalled may add, register or copy the add-in while
// checking, and for Excel it also restarts the application.
bool DrawingArea::launchDrawingApp(int target) {
  ApplicationScripting& scripting = *platform_.scripting;
  std::optional<std::string> name;
  switch (target) {
    case kPagesTarget: name = "Pages"; break;
    case kKeynoteTarget: name = "Keynote"; break;
    case kNumbersTarget: name = "Numbers"; break;
    default:
      // Office codes are recognised by the bits they share with kOfficeTarget. The version must
      // equal the served version under kOfficeTarget, and the add-in must be present.
      if (target & kOfficeTarget) {
        LOG_D("%s", mapText(_versionDictionary).c_str());
        bool served = _versionDictionary.count(kOfficeTarget) && _versionDictionary.at(kOfficeTarget) == office::kServedVersion;
        if (target == kWordTarget) {
          if (isAddInInstalled(kWordTarget, platform_.bundle.pathForResource(office::kAddInName, "dotm")) && served) {
            name = office::kWord;
          }
        } else if (target == kPowerPointTarget) {
          if (served && isAddInInstalled(kPowerPointTarget, platform_.bundle.pathForResource(office::kAddInName, "ppam"))) {
            name = "Microsoft Powerpoint";
          }
        } else if (target == kExcelTarget) {
          if (served && isAddInInstalled(kExcelTarget, platform_.bundle.pathForResource(office::kAddInName, "xlam"))) {
            name = office::kExcel;
          }
        }
      }
  }
  if (!name) return false;

  // "busy" and then "bored" bracket the preparation. They are sent even when the application's
  // path cannot be found, in which case the answer is NO.
  context_.sendXMLToFlash("busy", "Value", "");
  bool running = false;
  if (auto path = scripting.fullPathForApplication(*name)) {
    for (const LaunchedApplication& launched : scripting.launchedApplications()) {
      if (launched.path == *path) {
        running = true;
        break;
      }
    }
    // A count without an answer makes no new document: the application may hold one already.
    auto hasNoDocument = [&](const char* application, const char* kind) {
      return scripting.count(ScriptReference(application), kind) == 0;
    };
    switch (target) {
      case kPagesTarget:
      case kKeynoteTarget: {
        const char* application = target == kPagesTarget ? "Pages" : "Keynote";
        const char* kind = target == kPagesTarget ? "document" : "slideshow";
        // An application that is not running gets a new document unconditionally. Making it also
        // starts the application.
        bool makeNew = true;
        if (running) {
          scripting.activate(application);
          scripting.reopen(application);
          makeNew = hasNoDocument(application, kind);
        }
        if (makeNew) {
          std::vector<std::pair<std::string, ScriptValue>> properties;
          if (target == kPagesTarget) properties.emplace_back("template name", std::string("Blank"));
          scripting.make(application, kind, properties);
        }
        break;
      }
      case kNumbersTarget: {
        // Numbers cannot create a document, so without one the movie is told and the answer
        // becomes NO. openNumbers keeps that answer as _numbersHasDocument, and the draw handlers
        // read it. A Numbers that was not running always counts as having no document.
        bool noDocument = running ? hasNoDocument("Numbers", "document") : true;
        if (noDocument) {
          context_.sendXMLToFlash("DropToolOnTheScreen", "Tool", "none");
          context_.sendErrorMessageId(0, "Numbers does not support document creation. Please create a document "
                                         "before drawing within the application.");
          running = false;
        }
        scripting.activate("Numbers");
        scripting.reopen("Numbers");
        break;
      }
      case kWordTarget:
        scripting.activate(office::kWord);
        scripting.reopen(office::kWord);
        if (hasNoDocument(office::kWord, "document")) scripting.make(office::kWord, "document", {});
        // The setup macro runs on every open, whether or not a document was just made.
        scripting.runVBMacro(office::kWord, office::kSetupMacro);
        break;
      case kPowerPointTarget: {
        LOG_D("Creating new presentation");
        // A missing script also logs the set-up line, because only an error reported by the script
        // counts as a failure. Either way the answer stays whether PowerPoint was running.
        std::optional<ScriptResult> result = runScriptResource("CreateNewPresentation");
        if (!result || !result->error) LOG_D("Setting up PPT Window");
        break;
      }
      case kExcelTarget: {
        scripting.activate(office::kExcel);
        scripting.reopen(office::kExcel);
        if (hasNoDocument(office::kExcel, "workbook")) scripting.make(office::kExcel, "workbook", {});
        ScriptReference addIn = ScriptReference(office::kExcel).named("add-in", office::kExcelAddInFile);
        // The installed flag is set and then read back. The setup macro runs only when Excel
        // reports the add-in as installed.
        scripting.set(addIn, "installed", true);
        if (isTrue(scripting.get(addIn, "installed"))) {
          // Its result and errors are not looked at: the window is only prepared.
          scripting.runScript(office::excelMacroScript(office::kSetupMacro));
        }
        break;
      }
    }
  }
  context_.sendXMLToFlash("bored", "Value", "");
  // The answer is whether the application was already running, not whether a document was made.
  // Numbers is the exception: without a document it answers NO.
  return running;
}

bool DrawingArea::isAddInInstalled(int target, const std::optional<std::string>& path) {
  // The served check comes first, so no add-in is touched for an unserved Office.
  if (!(target & kOfficeTarget) || !_versionDictionary.count(kOfficeTarget) ||
      _versionDictionary.at(kOfficeTarget) != office::kServedVersion) {
    return false;
  }
  ApplicationScripting& scripting = *platform_.scripting;
  auto missingAddIn = [&] {
    LOG_W("The add-in for drawing target %d is missing from the bundle", target);
    return false;
  };
  switch (target) {
    case kWordTarget:
      if (!listsAddIn(scripting, office::kWord)) {
        if (!path) return missingAddIn();
        // The add-in is added without reading the list again, and the answer is YES either way.
        scripting.addAddIn(office::kWord, fileUrl(*path, false), true);
      }
      return true;
    case kPowerPointTarget: {
      // Registering alone is not trusted: the answer is the "loaded" flag read back after setting
      // it.
      if (listsAddIn(scripting, office::kPowerPoint)) return true;
      if (!path) return missingAddIn();
      scripting.registerAddIn(office::kPowerPoint, fileUrl(*path, false));
      ScriptReference addIn = ScriptReference(office::kPowerPoint).named("add-in", office::kAddInName);
      scripting.set(addIn, "loaded", true);
      return isTrue(scripting.get(addIn, "loaded"));
    }
    case kExcelTarget: {
      std::string installed = joinPath(officeAddInsFolder_, office::kExcelAddInFile);
      // An add-in file already in the folder answers YES with no copy and no restart.
      if (pathExists(installed)) return true;
      bool copied = false;
      if (!path) {
        missingAddIn();
      } else if (platform_.systemVersion->gestaltSystemVersion().value_or(0) >= kNewerCopySystem) {
        std::string error;
        copied = copyItem(*path, installed, &error);
        if (!copied) LOG_W("Failed to copy excel add-in:%s", error.c_str());
      } else {
        copied = file_manager_legacy::compCopyPath(*path, installed, {});
        if (!copied) LOG_W("Failed to copy excel add-in");
      }
      // Excel reads its add-ins folder when it starts.
      scripting.quit(office::kExcel);
      std::this_thread::sleep_for(kExcelRestartPause);
      scripting.activate(office::kExcel);
      return copied;
    }
    default:
      return false;
  }
}

// setVersion(14, 8) makes every Office request act, because each checks for the served version
// under the Office code.
void DrawingArea::setVersion(int version, int target) { _versionDictionary[target] = version; }

void DrawingArea::findOfficeVersion() {
  // Asked only of an installed Word, so that a machine without Office logs no script error.
  if (!platform_.scripting || !platform_.scripting->fullPathForApplication(office::kWord)) return;
  std::optional<std::string> version = getVersionOfApplication(office::kWord);
  // Only a positive major number is stored. Without one the map keeps no Office entry, and every
  // Office open and draw answers NO.
  int major = version ? leadingInteger(*version) : 0;
  if (major > 0) setVersion(major, kOfficeTarget);
}

std::optional<std::string> DrawingArea::getVersionOfApplication(const std::string& name) {
  // The application's id is looked up first, and the version is then asked through that id. A
  // non-string result is turned into its script text.
  ScriptResult result = platform_.scripting->runScript(lines({"set applicationId to id of application " + literal(name),
                                                              "tell application id applicationId",
                                                              "get version", "end tell"}));
  if (result.error) {
    LOG_E("Script Error, %s", result.error->c_str());
    return std::nullopt;
  }
  if (!result.result) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&*result.result)) return *text;
  return scriptValueText(*result.result);
}

bool DrawingArea::isApplicationInstalled(const std::string& name, bool asFolder) {
  std::string item = std::string(asFolder ? "folder " : "file ") + literal(name);
  std::vector<std::string> text{"tell application \"Finder\""};
  // The Finder checks the system, user and local applications folders in that order and returns
  // true at the first match. When none matches, the script returns no boolean, which reads as NO.
  for (const char* domain : {"system", "user", "local"}) {
    text.push_back("if exists " + item + " of (path to applications folder from " + domain + " domain) then return true");
  }
  text.push_back("end tell");
  return scriptAnswer(platform_.scripting->runScript(lines(text)));
}

bool DrawingArea::arePreferencesInstalled(const std::string& name) {
  // The file checked is the name plus ".plist" in the user's preferences folder. A script error is
  // logged and reads as NO.
  return scriptAnswer(platform_.scripting->runScript(
      lines({"tell application \"Finder\"",
             "return exists file (" + literal(name) + " & \".plist\") of (path to preferences folder from user domain)",
             "end tell"})));
}

bool DrawingArea::assistiveDevicesEnabled() {
  // An unreadable setting reads as NO.
  return isTrue(platform_.scripting->get(ScriptReference(ApplicationScripting::kSystemEvents), "UI elements enabled"));
}

bool DrawingArea::enableAssistiveDevices() {
  ScriptReference systemEvents(ApplicationScripting::kSystemEvents);
  platform_.scripting->set(systemEvents, "UI elements enabled", true);
  // The answer is the setting read back after the change, so a refused change answers NO.
  return isTrue(platform_.scripting->get(systemEvents, "UI elements enabled"));
}

}  // namespace mirovale

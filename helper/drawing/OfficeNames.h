#pragma once
// What the drawing code calls the Office 2011 applications, their add-ins and macros.

#include <string>

#include "platform/ApplicationScripting.h"

namespace mirovale::office {

// As scripts address the applications.
constexpr const char* kWord = "Microsoft Word";
constexpr const char* kPowerPoint = "Microsoft PowerPoint";
constexpr const char* kExcel = "Microsoft Excel";
// The major version of Office 2011, the only one served.
constexpr int kServedVersion = 14;

// The add-ins of the bundle ("MiroVale" of types "dotm", "ppam", "xlam") hold both macros.
constexpr const char* kAddInName = "MiroVale";
constexpr const char* kExcelAddInFile = "MiroVale.xlam";
constexpr const char* kSetupMacro = "MiroVale.SetupWindowForDraw";
constexpr const char* kDrawMacro = "MiroVale.DrawFromTemp";

// Excel runs its macros from a script text rather than a command.
inline std::string excelMacroScript(const char* macro) {
  return "tell application " + scriptValueText(ScriptValue(std::string(kExcel))) + "\nrun VB macro " +
         scriptValueText(ScriptValue(std::string(macro))) + "\nend tell";
}

}  // namespace mirovale::office

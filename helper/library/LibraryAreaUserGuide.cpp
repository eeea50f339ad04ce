// The user guide: a file of the resources folder chosen by language, opened with the default
// application for it.

#include "helper/library/LibraryArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first name that is a guide for the language ("" for the default guide), else the first
// that is any guide.
std::optional<std::string> userGuideName(const std::vector<std::string>& names, const std::string& language) {
  for (const auto& name : names) {
    bool match = language.empty() ? contains(name, "User Guide")
                                  : contains(name, language + ".pdf") && contains(name, language + "User Guide");
    if (match) return name;
  }
  for (const auto& name : names) {
    if (contains(name, "UserGuide")) return name;
  }
  return std::nullopt;
}

}  // namespace

bool LibraryArea::openUserGuideWithLang(const MovieValue& value) {
  // The language only ever takes part in comparing names: it never becomes part of a path.
  std::string language = decodeXmlText(value.value_or(""));
  if (language == "en") language.clear();
  std::string resources = platform_.bundle.resourcePath();
  auto name = userGuideName(folderEntries(resources), language);
  if (!name) {
    LOG_W("Unable to locate documentation");
    return false;
  }
  LOG_D("Launching %s", name->c_str());
  std::string error;
  if (!platform_.workspace->openFile(joinPath(resources, *name), &error)) {
    LOG_E("Unable to load documentation");
    LOG_D("%s", error.c_str());
    return false;
  }
  return true;
}

}  // namespace mirovale

// The movie's settings file "Settings.xml" in the data folder.

#include "helper/bridge/BridgeCommands.h"

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace mirovale {

bool BridgeCommands::settings(const MovieValue& value) {
  LOG_NOT_TESTED();
  // The value is the movie's XML document as it stands.
  auto document = value ? XmlDocument::parse(*value) : nullptr;
  if (!document) {
    LOG_W("Unable to parse XML settings");
    return false;
  }
  auto folder = xmlFolder();
  if (!folder) {
    LOG_W("Unable to save XML settings: %s", "no data folder");
    return false;
  }
  std::string path = joinPath(*folder, "Settings.xml");
  std::string error;
  // Written whole or not at all: a failed write keeps the previous settings.
  bool written = writeFileAtomically(path, document->toString(), &error);
  if (!written) LOG_W("Unable to save XML settings: %s: %s", path.c_str(), error.c_str());
  return written;
}

bool BridgeCommands::settingsLocation() {
  LOG_NOT_TESTED();
  auto folder = xmlFolder();
  std::string path = folder ? joinPath(*folder, "Settings.xml") : "";
  return context_.sendXMLToFlash("Settings", "Location", folder && isRegularFileThroughUserLink(path) ? path : "false");
}

}  // namespace mirovale

/*
 * Decides whether the movie plug-in bundle is present with a version at least the minimum; on
 * failure it alerts the user and asks the application to terminate before answering false.
 */
#include "app/PluginChecker.h"

#include "app/Versions.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainBundle.h"

namespace mirovale {

bool PluginChecker::checkForPlugin(Alerts& alerts, Application& application, const std::string& path,
                                   const std::string& minVersion, const std::string& key) {
  std::optional<std::string> version;
  // A path that is not a folder gives no version, as does a bundle without the key; either one
  // fails the check.
  if (isDirectory(path)) version = MainBundle(path).infoValue(key);
  auto found = version ? versions::numbers(*version) : std::nullopt;
  auto minimum = versions::numbers(minVersion);
  // A minimum that does not parse fails every check.
  if (found && minimum && versions::compare(*found, *minimum) >= 0) {
    LOG_I("Plug-in %s version %s", path.c_str(), version->c_str());
    return true;
  }

  std::string name = lastPathComponent(path);
  LOG_W("Couldn't locate %s version %s or higher (found %s)", name.c_str(), minVersion.c_str(),
        version ? version->c_str() : "none");
  Alert alert;
  alert.messageText = "Couldn't locate plugin";
  // Built as plain text: the names are never read as a format.
  alert.informativeText = "Couldn't locate " + name + " version " + minVersion + " or higher";
  alert.defaultButton = "OK";
  alerts.runModal(alert);
  application.terminate();
  return false;
}

}  // namespace mirovale

#pragma once
// The check that the movie plug-in is there and new enough; without it the program cannot show
// its movie, so a failed check ends the application after telling the user.

#include <string>

namespace mirovale {

class Alerts;
class Application;

class PluginChecker {
 public:
  PluginChecker() = delete;

  // Reads the version under `key` of the Info.plist of the plug-in bundle at `path` and compares
  // it with `minVersion` number by number. When the bundle is missing, has no readable version
  // or an older one, shows the alert "Couldn't locate plugin" and asks the application to
  // terminate once it is closed. Answers whether the check passed.
  static bool checkForPlugin(Alerts& alerts, Application& application, const std::string& path,
                             const std::string& minVersion, const std::string& key);
};

}  // namespace mirovale

// The webcam settings swap: before the movie opens the webcam, a preset of the movie player's
// global settings (delivered as scripts/settings.mrs) takes the place of the user's own
// settings.sol, which is kept as settings.sol.bak until the webcam closes.

#include "helper/library/LibraryArea.h"

#include <unistd.h>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/PlayerSettings.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

bool LibraryArea::webcamSecure() {
  LOG_NOT_TESTED();
  std::string folder = PlayerSettings::folder(true);
  std::string settings = joinPath(folder, PlayerSettings::kSettingsFile);
  std::string kept = settings + PlayerSettings::kKeptSuffix;

  // A kept file is the user's own: the preset is already in place (a swap that was never closed),
  // and setting the preset aside again would put the preset over the user's file.
  bool userFileKept = pathExists(kept);
  if (userFileKept) {
    LOG_D("%s holds the user's settings already", kept.c_str());
  } else if (pathExists(settings)) {
    std::string error;
    if (copyRegularFile(settings, kept, false, &error)) {
      unlink(settings.c_str());
      userFileKept = true;
    } else {
      LOG_W("Failed to copy %s", settings.c_str());
      LOG_D("%s: %s", settings.c_str(), error.c_str());
    }
  }

  std::string preset = joinPath(platform_.bundle.resourcePath(), "scripts/settings.mrs");
  if (pathExists(preset)) {
    // Only a file that is not the user's is replaced.
    std::string error;
    if (copyRegularFile(preset, settings, userFileKept, &error)) {
      LOG_D("Copied %s to %s", preset.c_str(), settings.c_str());
    } else {
      LOG_W("Failed to copy %s", preset.c_str());
      LOG_D("%s: %s", preset.c_str(), error.c_str());
    }
  }
  return context_.sendXMLToFlash("openWebCam", "openWebCam", "");
}

bool LibraryArea::webcamClose() {
  LOG_NOT_TESTED();
  std::string settings = joinPath(PlayerSettings::folder(false), PlayerSettings::kSettingsFile);
  std::string kept = settings + PlayerSettings::kKeptSuffix;
  if (!pathExists(kept)) return true;
  // The user's file replaces the preset in one step, and is kept until it has.
  if (copyRegularFile(kept, settings, true)) unlink(kept.c_str());
  return true;
}

}  // namespace mirovale

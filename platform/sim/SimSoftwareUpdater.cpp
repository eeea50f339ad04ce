/*
 * Counts each background update check asked for and logs it; nothing is fetched.
 */
#include "platform/sim/SimSoftwareUpdater.h"

#include "platform/Log.h"

namespace mirovale {

void SimSoftwareUpdater::checkForUpdatesInBackground() {
  ++backgroundChecks;
  LOG_I("Background update check asked for: no update feed in this build, nothing fetched");
}

}  // namespace mirovale

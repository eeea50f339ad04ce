#pragma once
// The update checker of a build without an update feed: it logs each check it is asked for and
// reaches no network.

#include "platform/SoftwareUpdater.h"

namespace mirovale {

class SimSoftwareUpdater : public SoftwareUpdater {
 public:
  void checkForUpdatesInBackground() override;
  int backgroundChecks = 0;
};

}  // namespace mirovale

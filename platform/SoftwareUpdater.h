#pragma once
// The software update checker of the main program: asked once at start for a check in the
// background.

namespace mirovale {

class SoftwareUpdater {
 public:
  virtual ~SoftwareUpdater() = default;
  // Returns at once; whatever the check finds is the checker's business.
  virtual void checkForUpdatesInBackground() = 0;
};

}  // namespace mirovale

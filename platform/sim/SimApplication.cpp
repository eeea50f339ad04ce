#include "platform/sim/SimApplication.h"

#include <unistd.h>

namespace mirovale {

void SimApplication::terminate() {
  ++terminateRequests;
  if (delegate_) {
    if (!delegate_->applicationShouldTerminate()) return;
    delegate_->applicationWillTerminate();
  }
  if (onTerminate) onTerminate();
}

void SimApplication::hide() {
  if (hidden_) return;
  hidden_ = true;
  active_ = false;
  notifications_.post("NSApplicationDidHideNotification");
}

void SimApplication::unhide() {
  if (!hidden_) return;
  hidden_ = false;
  notifications_.post("NSApplicationDidUnhideNotification");
}

void SimApplication::activate(bool) {
  ++activations;
  active_ = true;
}

int SimApplication::processIdentifier() const { return static_cast<int>(getpid()); }

}  // namespace mirovale

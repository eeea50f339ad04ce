/*
 * Keeps the termination path, the hidden and active state and the hide and unhide notifications of
 * an application.
 */
#include "platform/BasicApplication.h"

#include <unistd.h>

#include "platform/NotificationCenter.h"

namespace mirovale {

void BasicApplication::terminate() {
  if (delegate_) {
    // A delegate may refuse to end; without one termination goes straight to the handler.
    if (!delegate_->applicationShouldTerminate()) return;
    delegate_->applicationWillTerminate();
  }
  if (terminated_) terminated_();
}

void BasicApplication::hide() {
  // Notifies only on a real change, so hiding twice posts once.
  if (hidden_) return;
  hidden_ = true;
  // Hiding also deactivates, and unhide() leaves the application inactive.
  active_ = false;
  notifications_.post("NSApplicationDidHideNotification");
}

void BasicApplication::unhide() {
  if (!hidden_) return;
  hidden_ = false;
  notifications_.post("NSApplicationDidUnhideNotification");
}

void BasicApplication::activate(bool) { active_ = true; }

int BasicApplication::processIdentifier() const { return static_cast<int>(getpid()); }

}  // namespace mirovale

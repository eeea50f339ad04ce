/*
 * Shows the about window as a modal alert with its version line, then drops key status once it is
 * dismissed.
 */
#include "app/AboutWindow.h"

#include "platform/Alerts.h"

namespace mirovale {

void AboutWindow::makeKeyAndOrderFront() {
  AppWindow::makeKeyAndOrderFront();
  Alert alert;
  alert.messageText = "MiroVale";
  alert.informativeText = versionTextField.stringValue;
  alerts_.runModal(alert);
  resignKey();
}

}  // namespace mirovale

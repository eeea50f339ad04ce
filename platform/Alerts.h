#pragma once
// Modal alerts: a message, an informative text and up to three buttons. The call returns when
// the user has closed the alert. Texts are shown as plain text, never as markup or a format.

#include <string>

namespace mirovale {

struct Alert {
  std::string messageText;
  std::string informativeText;
  std::string defaultButton = "OK";
  // An empty title means no such button.
  std::string alternateButton;
  std::string otherButton;
  bool operator==(const Alert&) const = default;
};

enum class AlertResponse { Default, Alternate, Other };

// The answer of an alert closed without a button: the alternate response when there is such a
// button, else the default one.
inline AlertResponse responseWhenClosed(const Alert& alert) {
  return alert.alternateButton.empty() ? AlertResponse::Default : AlertResponse::Alternate;
}

class Alerts {
 public:
  virtual ~Alerts() = default;
  // Main thread; blocks it until the alert is closed. Closing it without a button answers
  // responseWhenClosed.
  virtual AlertResponse runModal(const Alert& alert) = 0;
};

}  // namespace mirovale

#pragma once
// Alerts that nobody sees: each is recorded and answered at once.

#include <deque>
#include <optional>
#include <vector>

#include "platform/Alerts.h"

namespace mirovale {

class SimAlerts : public Alerts {
 public:
  AlertResponse runModal(const Alert& alert) override;

  std::vector<Alert> shown;
  // Answers for the next alerts, in order: the button pressed, or nothing for an alert closed
  // without a button; the default button once none is left.
  std::deque<std::optional<AlertResponse>> answers;
};

}  // namespace mirovale

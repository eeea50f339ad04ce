#pragma once
// Alerts shown by zenity on the desktop, run with an argument vector.

#include <memory>
#include <string>
#include <vector>

#include "platform/Alerts.h"

namespace mirovale {

class ZenityAlerts : public Alerts {
 public:
  // Needs a display and zenity on PATH; otherwise nothing, and *why says which is missing.
  static std::unique_ptr<ZenityAlerts> create(std::string* why);

  AlertResponse runModal(const Alert& alert) override;

  // zenity's arguments for the alert, the program's path first.
  static std::vector<std::string> arguments(const std::string& program, const Alert& alert);

 private:
  explicit ZenityAlerts(std::string program) : program_(std::move(program)) {}
  std::string program_;
};

}  // namespace mirovale

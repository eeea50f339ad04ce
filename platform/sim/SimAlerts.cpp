#include "platform/sim/SimAlerts.h"

namespace mirovale {

AlertResponse SimAlerts::runModal(const Alert& alert) {
  shown.push_back(alert);
  if (answers.empty()) return AlertResponse::Default;
  std::optional<AlertResponse> answer = answers.front();
  answers.pop_front();
  return answer ? *answer : responseWhenClosed(alert);
}

}  // namespace mirovale

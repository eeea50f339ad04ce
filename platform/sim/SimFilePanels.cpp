#include "platform/sim/SimFilePanels.h"

#include "platform/Log.h"

namespace mirovale {

std::optional<std::string> SimFilePanels::nextAnswer() {
  if (onRun) onRun();
  if (answers_.empty()) {
    LOG_I("No answer waiting for the file panel: cancelled");
    return std::nullopt;
  }
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::string> SimFilePanels::runSavePanel(const SavePanelRequest& request) {
  requests.emplace_back(request);
  auto path = nextAnswer();
  if (!path) return std::nullopt;
  return withAllowedType(*path, request.allowedTypes);
}

std::optional<std::vector<std::string>> SimFilePanels::runOpenPanel(const OpenPanelRequest& request) {
  requests.emplace_back(request);
  auto path = nextAnswer();
  if (!path) return std::nullopt;
  return std::vector<std::string>{*path};
}

void SimFilePanels::answerLine(const std::string& argument) {
  if (argument == "cancel") cancel();
  else if (argument.empty()) LOG_W("A panel line needs a path or \"cancel\"");
  else answer(argument);
}

}  // namespace mirovale

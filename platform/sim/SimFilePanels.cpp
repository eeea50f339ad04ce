/*
 * Answers each save or open panel from the front of the scripted answer queue, after recording the
 * request; the two line methods fill that queue from "#panel" and "#panel+" lines, the second
 * adding a path to the answer the first queued.
 */
#include "platform/sim/SimFilePanels.h"

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

std::optional<SimFilePanels::Answer> SimFilePanels::nextAnswer() {
  // onRun goes before the queue is checked, so an answer it queues is the one this panel takes.
  if (onRun) onRun();
  if (answers_.empty()) {
    LOG_I("No answer waiting for the file panel: cancelled");
    return std::nullopt;
  }
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<SavePanelChoice> SimFilePanels::runSavePanel(const SavePanelRequest& request) {
  requests.emplace_back(request);
  auto answer = nextAnswer();
  // A queued cancel and an answer with no paths both cancel the panel.
  if (!answer || answer->paths.empty()) return std::nullopt;
  SavePanelChoice choice{withAllowedType(answer->paths.front(), request.allowedTypes), false};
  // An agreement counts only for a file that is there to be replaced.
  choice.replace = answer->replace && pathExists(choice.path);
  return choice;
}

std::optional<std::vector<std::string>> SimFilePanels::runOpenPanel(const OpenPanelRequest& request) {
  requests.emplace_back(request);
  auto answer = nextAnswer();
  if (!answer || answer->paths.empty()) return std::nullopt;
  // A single-selection panel keeps only the first path, so paths ["a", "b"] give ["a"].
  if (!request.multipleSelection) answer->paths.resize(1);
  return answer->paths;
}

void SimFilePanels::answerLine(const std::string& argument) {
  if (argument == "cancel") cancel();
  else if (argument.empty()) LOG_W("A panel line needs a path or \"cancel\"");
  else answer(argument);
}

void SimFilePanels::addToAnswerLine(const std::string& argument) {
  // With an empty queue or a cancel at the back (an empty optional) there is no answer to extend,
  // so the path is only logged.
  if (argument.empty()) LOG_W("A panel line needs a path");
  else if (answers_.empty() || !answers_.back()) LOG_W("No \"#panel\" path before \"#panel+\" %s", argument.c_str());
  else answers_.back()->paths.push_back(argument);
}

}  // namespace mirovale

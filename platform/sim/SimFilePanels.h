#pragma once
// File panels answered from a queue of scripted answers: one or more paths confirm the next
// panel, a cancel cancels it. A panel with no answer waiting is cancelled; a panel that takes one
// path takes the answer's first. Every request is recorded.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/FilePanels.h"

namespace mirovale {

class SimFilePanels : public FilePanels {
 public:
  using Request = std::variant<SavePanelRequest, OpenPanelRequest>;

  std::optional<std::string> runSavePanel(const SavePanelRequest& request) override;
  std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) override;

  void answer(const std::string& path) { answers_.push_back(std::vector<std::string>{path}); }
  void answer(std::vector<std::string> paths) { answers_.push_back(std::move(paths)); }
  void cancel() { answers_.push_back(std::nullopt); }
  // The argument of a "#panel" line of the movie line protocol: "cancel" or a path.
  void answerLine(const std::string& argument);
  // The argument of a "#panel+" line: one more path for the answer the last "#panel" line gave.
  void addToAnswerLine(const std::string& argument);
  size_t pendingAnswers() const { return answers_.size(); }

  std::vector<Request> requests;
  // Runs while each panel is up, before it is answered.
  std::function<void()> onRun;

 private:
  std::optional<std::vector<std::string>> nextAnswer();

  std::deque<std::optional<std::vector<std::string>>> answers_;
};

}  // namespace mirovale

#pragma once
// File panels answered from a queue of scripted answers: one or more paths confirm the next
// panel, a cancel cancels it. A panel with no answer waiting is cancelled; a panel that takes one
// path takes the answer's first. Every request is recorded.
// A save panel here asks nothing: a file at the chosen name is replaced only when the answer
// says so, which a "#panel" line never does.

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

  std::optional<SavePanelChoice> runSavePanel(const SavePanelRequest& request) override;
  std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) override;

  // `replace`: the user agreed to replace a file at the save panel's final name.
  void answer(const std::string& path, bool replace = false) {
    answers_.push_back(Answer{std::vector<std::string>{path}, replace});
  }
  void answer(std::vector<std::string> paths) { answers_.push_back(Answer{std::move(paths), false}); }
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
  struct Answer {
    std::vector<std::string> paths;
    bool replace;
  };
  std::optional<Answer> nextAnswer();

  std::deque<std::optional<Answer>> answers_;
};

}  // namespace mirovale

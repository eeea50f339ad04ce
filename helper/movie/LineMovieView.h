#pragma once
// The movie view of a platform without a movie player: the movie is played over lines of text.
// Each input line is one call of the movie: an external-interface "<invoke ...>" text, a movie
// event text (the one argument of a call of the movie's event function, "bramteldata" for the
// main movie), or the shorthand "EVENT [VALUE]".
// Lines beginning with "#" steer the platform ("#wait SECONDS", "#key CODE [CHARACTERS]" for a
// key pressed in the panel, "#echo TEXT" written out as "# TEXT" at its turn, with a note
// when W or E lines were logged since the last one, and what else is
// registered); "# " begins a comment.
// Each call the native side makes on the movie is written as one output line.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/MovieView.h"
#include "platform/RunLoop.h"

namespace mirovale {

class LineMovieView : public MovieView {
 public:
  using Command = std::function<void(const std::string& argument)>;

  // `eventFunction`: the native function that movie event lines call.
  LineMovieView(std::ostream& out, RunLoop& loop, std::string eventFunction = "bramteldata");

  // Registers a "#word ARGUMENT" line; an empty command removes it.
  void setCommand(const std::string& word, Command command);
  // Main thread: one input line. Lines after a "#wait" run once the wait is over.
  void feedLine(const std::string& line);
  // Main thread: the input has ended; `done` runs once every line fed before has run.
  void endOfInput(std::function<void()> done);

  void setDelegate(MovieViewDelegate* delegate) override { delegate_ = delegate; }
  std::string invokeFunction(const std::string& name, const std::string& argument) override;
  void setVariable(const std::string& name, const std::string& value) override;
  void setScaleMode(int mode) override;
  void setFrame(const Rect& frame) override;
  void setTransparent(bool transparent) override;
  void setStartupVariables(const std::string& variables) override;
  void stop() override;
  bool loadMovie(const std::string& data, const std::string& movieUrl, const std::string& baseUrl) override;
  void redisplay() override;

  // A key pressed in the panel: the view's own key handling hands it to the movie (an
  // "@keyDown" line). Subclasses that look at keys first override it. Main thread.
  virtual void keyDown(const KeyEvent* event);

  // One call of the movie, as the line says; answers the delegate's answer.
  std::string runLine(const std::string& line);

  // Writes "@WORD TEXT" among the output lines, the text XML-escaped on one line: what the
  // platform's simulations were asked ("@scripting"). Main thread.
  void writeNote(const std::string& word, const std::string& text);

 private:
  void runPending();
  void writeLine(const std::string& line);

  std::ostream& out_;
  RunLoop& loop_;
  std::string eventFunction_;
  MovieViewDelegate* delegate_ = nullptr;
  std::map<std::string, Command> commands_;
  std::deque<std::string> pending_;
  bool waiting_ = false;
  // W and E lines of the log already told of by an "#echo" line.
  unsigned long problemsAtLastEcho_;
  std::function<void()> done_;
};

// Writes text on one line: line breaks become the character references "&#10;" and "&#13;".
std::string oneLine(const std::string& text);

// Reads the argument of a "#key" line, "CODE [CHARACTERS]": the virtual key code in decimal and,
// after one space, the characters as XML text (character references decoded, so "&#13;" is a
// carriage return). Nothing when the code is missing or out of range.
std::optional<KeyEvent> readKeyLine(const std::string& argument);

}  // namespace mirovale

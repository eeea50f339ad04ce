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
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/MovieView.h"
#include "platform/RunLoop.h"

namespace mirovale {

class LineReader;

class LineMovieView : public MovieView {
 public:
  using Command = std::function<void(const std::string& argument)>;

  // `eventFunction`: the native function that movie event lines call.
  LineMovieView(std::ostream& out, RunLoop& loop, std::string eventFunction = "bramteldata");

  // Registers a "#word ARGUMENT" line; an empty command removes it.
  void setCommand(const std::string& word, Command command);
  // Main thread: one input line. Lines after a "#wait" run once the wait is over.
  void feedLine(std::string line);
  // Main thread: the input has ended; `done` runs once every line fed before has run.
  void endOfInput(std::function<void()> done);
  // Main thread: the view takes its lines from `input` whenever it is free for one (not during a
  // "#wait"); `ended` runs once the input has ended and every line has run. inputReady() is to
  // run on the main thread each time the reader says lines wait.
  void readFrom(std::shared_ptr<LineReader> input, std::function<void()> ended);
  void inputReady() { runPending(); }
  // Main thread: no further line runs, from the input or fed; the program is ending.
  void close();
  // Runs, once, when an output line cannot be written: the movie has closed its end.
  void setOutputClosedHandler(std::function<void()> handler) { outputClosed_ = std::move(handler); }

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

  // One call of the movie, as the line says; answers the delegate's answer. The line is taken
  // over, so that a long one is not held twice.
  std::string runLine(std::string line);
  // Writes one output line (line commands that report use it).
  void writeLine(const std::string& line);

  // Writes "@WORD TEXT" among the output lines, the text XML-escaped on one line: what the
  // platform's simulations were asked ("@scripting"). Main thread.
  void writeNote(const std::string& word, const std::string& text);

 private:
  void runPending();

  std::ostream& out_;
  RunLoop& loop_;
  std::string eventFunction_;
  MovieViewDelegate* delegate_ = nullptr;
  std::map<std::string, Command> commands_;
  std::deque<std::string> pending_;
  std::shared_ptr<LineReader> input_;
  bool waiting_ = false;
  bool closed_ = false;
  // W and E lines of the log already told of by an "#echo" line.
  unsigned long problemsAtLastEcho_;
  std::function<void()> done_;
  std::function<void()> outputClosed_;
};

// Writes text on one line: line breaks and the other control characters become character
// references ("&#10;", "&#13;", "&#27;"), so that no value can end an output line or steer the
// terminal that shows it.
std::string oneLine(const std::string& text);

// Reads the argument of a "#key" line, "CODE [CHARACTERS]": the virtual key code in decimal and,
// after one space, the characters as XML text (character references decoded, so "&#13;" is a
// carriage return). Nothing when the code is missing or out of range.
std::optional<KeyEvent> readKeyLine(const std::string& argument);

}  // namespace mirovale

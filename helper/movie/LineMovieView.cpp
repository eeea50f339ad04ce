#include "helper/movie/LineMovieView.h"

#include <cstdlib>
#include <sstream>

#include "helper/movie/FlashSetValue.h"
#include "helper/movie/Serializer.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace mirovale {

std::string oneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "&#10;";
    else if (c == '\r') out += "&#13;";
    else out += c;
  }
  return out;
}

namespace {

// A call value as the text argument of a movie call.
std::optional<std::string> argumentText(const CallValue& value) {
  if (auto* text = std::get_if<std::string>(&value.value)) return *text;
  if (auto* boolean = std::get_if<MiroBoolean>(&value.value)) return boolean->value() ? "true" : "false";
  if (auto* number = std::get_if<double>(&value.value)) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << *number;
    return s.str();
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyEvent> readKeyLine(const std::string& argument) {
  size_t space = argument.find(' ');
  std::string code = argument.substr(0, space);
  if (code.empty() || code.size() > 5 || code.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  unsigned long number = std::stoul(code);
  if (number > 0xFFFF) return std::nullopt;
  KeyEvent event;
  event.keyCode = static_cast<std::uint16_t>(number);
  if (space != std::string::npos) event.characters = decodeXmlText(argument.substr(space + 1));
  return event;
}

LineMovieView::LineMovieView(std::ostream& out, RunLoop& loop, std::string eventFunction)
    : out_(out), loop_(loop), eventFunction_(std::move(eventFunction)), problemsAtLastEcho_(log::problemCount()) {}

void LineMovieView::setCommand(const std::string& word, Command command) {
  if (command) commands_[word] = std::move(command);
  else commands_.erase(word);
}

void LineMovieView::feedLine(const std::string& line) {
  pending_.push_back(line);
  runPending();
}

void LineMovieView::endOfInput(std::function<void()> done) {
  done_ = std::move(done);
  runPending();
}

void LineMovieView::runPending() {
  while (!waiting_ && !pending_.empty()) {
    std::string line = pending_.front();
    pending_.pop_front();
    runLine(line);
  }
  if (!waiting_ && pending_.empty() && done_) {
    auto done = std::move(done_);
    done_ = nullptr;
    done();
  }
}

std::string LineMovieView::runLine(const std::string& rawLine) {
  std::string line = rawLine;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return "";

  if (line[0] == '#') {
    // "# text" is a comment; "#word ARGUMENT" a command.
    if (line.size() == 1 || line[1] == ' ') return "";
    std::string word = line.substr(0, line.find(' '));
    std::string argument = word.size() < line.size() ? line.substr(word.size() + 1) : "";
    if (word == "#wait") {
      char* end = nullptr;
      double seconds = std::strtod(argument.c_str(), &end);
      if (end == argument.c_str() || seconds < 0) {
        LOG_W("Bad wait: %s", argument.c_str());
        return "";
      }
      waiting_ = true;
      loop_.schedule(seconds, [this] {
        waiting_ = false;
        runPending();
      });
      return "";
    }
    if (word == "#echo") {
      // Said at its turn among the calls on the movie, so a transcript tells where a step ends;
      // what went wrong since the last one is told with it, so no failure passes for success.
      unsigned long problems = log::problemCount() - problemsAtLastEcho_;
      problemsAtLastEcho_ += problems;
      std::string note;
      if (problems > 0) note = " (but the log shows " + std::to_string(problems) + " warnings or errors since the step before)";
      writeLine("# " + argument + note);
      return "";
    }
    if (word == "#key") {
      auto event = readKeyLine(argument);
      if (!event) {
        LOG_W("Bad key line: %s", argument.c_str());
        return "";
      }
      keyDown(&*event);
      return "";
    }
    auto command = commands_.find(word);
    if (command == commands_.end()) {
      LOG_W("Unknown line command %s", word.c_str());
      return "";
    }
    command->second(argument);
    return "";
  }
  if (!delegate_) return "";

  if (line.rfind("<invoke", 0) == 0) {
    std::string name, error;
    CallList arguments;
    if (!Serializer::readFunction(line, &name, &arguments, &error)) {
      LOG_W("Unreadable call: %s", error.c_str());
      return "";
    }
    std::vector<std::string> texts;
    for (const auto& argument : arguments) {
      if (auto text = argumentText(argument)) texts.push_back(*text);
    }
    return delegate_->flashView(*this, name, texts);
  }
  if (line[0] == '<') return delegate_->flashView(*this, eventFunction_, {line});

  // Shorthand: EVENT [VALUE], the value taken as plain text.
  size_t space = line.find(' ');
  FlashSetValue event;
  event.setEventName(line.substr(0, space));
  event.setElement("Value");
  if (space != std::string::npos) event.setValue(line.substr(space + 1));
  return delegate_->flashView(*this, eventFunction_, {event.toString()});
}

void LineMovieView::writeNote(const std::string& word, const std::string& text) {
  writeLine("@" + word + " " + oneLine(escapeXmlText(text)));
}

void LineMovieView::writeLine(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

std::string LineMovieView::invokeFunction(const std::string& name, const std::string& argument) {
  writeLine(oneLine(Serializer::writeFunctionName(name, CallValue(argument))));
  return "";
}

void LineMovieView::setVariable(const std::string& name, const std::string& value) {
  writeLine("@setVariable " + oneLine(escapeXmlText(name)) + " " + oneLine(escapeXmlText(value)));
}

void LineMovieView::setScaleMode(int mode) { writeLine("@scaleMode " + std::to_string(mode)); }

void LineMovieView::setFrame(const Rect& frame) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << "@frame " << frame.x << ' ' << frame.y << ' ' << frame.width << ' ' << frame.height;
  writeLine(s.str());
}

void LineMovieView::setTransparent(bool transparent) {
  writeLine(std::string("@transparent ") + (transparent ? "YES" : "NO"));
}

void LineMovieView::setStartupVariables(const std::string& variables) {
  writeLine("@startupVariables " + oneLine(escapeXmlText(variables)));
}

void LineMovieView::stop() { writeLine("@stop"); }

bool LineMovieView::loadMovie(const std::string& data, const std::string& movieUrl, const std::string& baseUrl) {
  writeLine("@loadMovie " + oneLine(escapeXmlText(movieUrl)) + " " + oneLine(escapeXmlText(baseUrl)) + " " +
            std::to_string(data.size()));
  return true;
}

void LineMovieView::keyDown(const KeyEvent* event) {
  if (!event) return;
  writeLine("@keyDown " + std::to_string(event->keyCode) + " " + oneLine(escapeXmlText(event->characters)));
}

void LineMovieView::redisplay() { writeLine("@redisplay"); }

}  // namespace mirovale

#include "helper/movie/LineMovieView.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>

#include "helper/movie/FlashSetValue.h"
#include "helper/movie/Serializer.h"
#include "platform/Log.h"
#include "platform/Xml.h"
#include "helper/movie/LineReader.h"

namespace mirovale {

std::string oneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) out += "&#" + std::to_string(byte) + ";";
    else out += c;
  }
  return out;
}

namespace {

// Seconds a "#wait" line may ask for; a longer wait is a mistake in the script, not a pause.
constexpr double kMaxWaitSeconds = 3600;

// The seconds of a "#wait" line: a plain decimal number from 0 to kMaxWaitSeconds.
std::optional<double> waitSeconds(const std::string& argument) {
  if (argument.empty() || argument.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  double seconds = std::strtod(argument.c_str(), &end);
  if (*end != '\0' || !(seconds >= 0 && seconds <= kMaxWaitSeconds)) return std::nullopt;
  return seconds;
}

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

void LineMovieView::feedLine(std::string line) {
  if (closed_) return;
  pending_.push_back(std::move(line));
  runPending();
}

void LineMovieView::endOfInput(std::function<void()> done) {
  done_ = std::move(done);
  runPending();
}

void LineMovieView::readFrom(std::shared_ptr<LineReader> input, std::function<void()> ended) {
  input_ = std::move(input);
  endOfInput(std::move(ended));
}

void LineMovieView::close() {
  closed_ = true;
  pending_.clear();
  done_ = nullptr;
  if (input_) input_->close();
}

void LineMovieView::runPending() {
  // One line at a time: a line may end the program, and then nothing after it runs.
  while (!waiting_ && !closed_) {
    std::optional<std::string> line;
    if (!pending_.empty()) {
      line = std::move(pending_.front());
      pending_.pop_front();
    } else if (input_) {
      line = input_->take();
    }
    if (!line) break;
    runLine(std::move(*line));
  }
  bool inputDone = !input_ || input_->finished();
  if (!waiting_ && !closed_ && pending_.empty() && inputDone && done_) {
    auto done = std::move(done_);
    done_ = nullptr;
    done();
  }
}

std::string LineMovieView::runLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return "";

  if (line[0] == '#') {
    // "# text" is a comment; "#word ARGUMENT" a command.
    if (line.size() == 1 || line[1] == ' ') return "";
    std::string word = line.substr(0, line.find(' '));
    std::string argument = word.size() < line.size() ? line.substr(word.size() + 1) : "";
    if (word == "#wait") {
      auto seconds = waitSeconds(argument);
      if (!seconds) {
        LOG_W("Bad wait: %s", argument.c_str());
        return "";
      }
      waiting_ = true;
      loop_.schedule(*seconds, [this] {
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
    return delegate_->flashView(*this, name, std::move(texts));
  }
  std::vector<std::string> arguments;
  if (line[0] == '<') {
    arguments.push_back(std::move(line));
  } else {
    // Shorthand: EVENT [VALUE], the value taken as plain text. The event text is made in the
    // line's own memory, so a long value is held once.
    size_t space = line.find(' ');
    FlashSetValue event;
    event.setEventName(line.substr(0, space));
    event.setElement("Value");
    if (space != std::string::npos) {
      line.erase(0, space + 1);
      event.setValue(std::move(line));
    }
    arguments.push_back(event.takeText());
  }
  return delegate_->flashView(*this, eventFunction_, std::move(arguments));
}

void LineMovieView::writeNote(const std::string& word, const std::string& text) {
  writeLine("@" + word + " " + oneLine(escapeXmlText(text)));
}

void LineMovieView::writeLine(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
  if (!out_ && outputClosed_) {
    // Reported once; later lines go nowhere.
    LOG_W("Unable to write to the movie: its output is closed");
    auto closed = std::move(outputClosed_);
    outputClosed_ = nullptr;
    closed();
  }
}

namespace {

// A function name the XML writer writes as it stands in an attribute.
bool isPlainFunctionName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// One byte of a text argument as its call's line holds it: escaped as the XML writer escapes text,
// then on one line as oneLine writes it.
const char* argumentReference(unsigned char byte) {
  static const std::array<std::string, 256> kReferences = [] {
    std::array<std::string, 256> references;
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      std::string escaped;
      appendXmlContent(escaped, std::string_view(&c, 1));
      references[static_cast<std::size_t>(b)] = oneLine(escaped);
    }
    return references;
  }();
  return kReferences[byte].c_str();
}

}  // namespace

std::string LineMovieView::invokeFunction(const std::string& name, const std::string& argument) {
  if (!isPlainFunctionName(name) || argument.empty()) {
    writeLine(oneLine(Serializer::writeFunctionName(name, CallValue(argument))));
    return "";
  }
  // The line the call's document would be written as, written in pieces as the argument is
  // escaped: a pasted text of megabytes is not copied three times over on its way out. The
  // writer takes the text up to a NUL byte.
  std::string_view text(argument.c_str());
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::string piece = "<invoke name=\"" + name + "\" returntype=\"xml\"><arguments><string>";
  piece.reserve(kPiece + 16);
  // Runs of bytes that stand for themselves go in whole, each other byte as its reference.
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* run = at;
    // The piece is flushed once full, so there is always room for one more byte or reference.
    const char* runEnd = at + std::min(static_cast<std::size_t>(end - at), kPiece - piece.size());
    while (run < runEnd && argumentReference(static_cast<unsigned char>(*run))[1] == '\0') ++run;
    piece.append(at, static_cast<std::size_t>(run - at));
    if (run < runEnd) piece += argumentReference(static_cast<unsigned char>(*run++));
    at = run;
    if (piece.size() >= kPiece) {
      out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      piece.clear();
    }
  }
  piece += "</string></arguments></invoke>";
  writeLine(piece);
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

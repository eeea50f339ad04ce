/*
 * Plays the main program through its standard input and reads its standard output back as movie
 * events: each complete output line is parsed as a function call, and those with a string first
 * argument feed a SimMovieView reader.
 */
#include "MainProgram.h"

#include <chrono>
#include <thread>

#include "helper/movie/Serializer.h"

namespace mirovale::test {

MainProgram::MainProgram(const Environment& environment, const std::string& folder)
    : RunningProgram({}, environment, folder, Base::empty) {}

std::vector<SimMovieView::Event> MainProgram::events() const {
  SimMovieView reader;
  std::string text = output();
  size_t start = 0;
  // Only lines ended by a line break are parsed; a partial last line waits for a later call, which
  // rereads the whole output.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string name;
    CallList arguments;
    std::string error;
    // Lines that do not parse are skipped silently.
    if (!Serializer::readFunction(text.substr(start, end - start), &name, &arguments, &error)) continue;
    const std::string* argument = arguments.empty() ? nullptr : std::get_if<std::string>(&arguments[0].value);
    if (argument) reader.invocations.push_back({name, *argument});
  }
  return reader.events();
}

std::optional<SimMovieView::Event> MainProgram::waitForEvent(const std::string& name, int count,
                                                             double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    int seen = 0;
    std::optional<SimMovieView::Event> last;
    for (const auto& event : events()) {
      // Answers the count-th match; with count 2, the second event of that name.
      if (event.name == name && ++seen == count) last = event;
    }
    if (last) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

int MainProgram::finish(double seconds) {
  closeInput();
  // An empty answer from wait becomes -1.
  return wait(seconds).value_or(-1);
}

}  // namespace mirovale::test

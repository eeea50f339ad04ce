#pragma once
// The one log facility of both programs. Every line has the form
//   [Thread:%x] <L>: function file:line - message
// with L one of D, I, W, E. Messages are printf formats written in the code; outside text is
// only ever passed as an argument ("%s"), never as the format. A text argument cannot break the
// line or bloat the log: its control characters are written escaped and what is longer than
// kMaxArgumentBytes is cut, with a note of its full length.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace mirovale::log {

// Bytes of one text argument written into a line; raising it lets one value fill more of the log.
inline constexpr std::size_t kMaxArgumentBytes = 4096;

// Writes one line. Thread-safe.
void write(char level, const char* function, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The marker lines "<W>: NOT TESTED function file:line" and "<W>: NOT IMPLEMENTED ...".
void marker(const char* what, const char* function, const char* file, int line);

// A short plain line, the message alone, as the OpenGL and display-link steps of the recorder
// write theirs ("GL Error", "glReadBuffer").
void plain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where lines go: standard error unless a sink is set. Tests set a sink to read the lines.
using Sink = std::function<void(const std::string& line)>;
void setSink(Sink sink);

// A text as it goes into a line: control characters escaped as C writes them (a line feed as a
// backslash and "n", an escape as "\x1b"), cut after kMaxArgumentBytes with "... (N bytes in
// all)".
std::string argumentText(std::string_view text);

// Identifier of the calling thread, as written in each line.
unsigned long currentTaskId();

// How many W and E lines have been written since the start.
unsigned long problemCount();

}  // namespace mirovale::log

#define MV_LOG(level, ...) ::mirovale::log::write(level, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_D(...) MV_LOG('D', __VA_ARGS__)
#define LOG_I(...) MV_LOG('I', __VA_ARGS__)
#define LOG_W(...) MV_LOG('W', __VA_ARGS__)
#define LOG_E(...) MV_LOG('E', __VA_ARGS__)
#define LOG_PLAIN(...) ::mirovale::log::plain(__VA_ARGS__)
#define LOG_NOT_TESTED() ::mirovale::log::marker("NOT TESTED", __func__, __FILE__, __LINE__)
#define LOG_NOT_IMPLEMENTED() ::mirovale::log::marker("NOT IMPLEMENTED", __func__, __FILE__, __LINE__)

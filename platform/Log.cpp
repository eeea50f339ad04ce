#include "platform/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace mirovale::log {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<unsigned long> problems{0};

Sink& currentSink() {
  static Sink sink;
  return sink;
}

void emit(const std::string& line) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
    return;
  }
  // One write per line, so lines of several threads never interleave.
  std::string withNewline = line + "\n";
  fwrite(withNewline.data(), 1, withNewline.size(), stderr);
  fflush(stderr);
}

}  // namespace

unsigned long currentTaskId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

namespace {

void appendFormatted(std::string& text, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    vsnprintf(buffer.data(), buffer.size(), format, args);
    text.append(buffer.data(), static_cast<size_t>(length));
  }
}

}  // namespace

void write(char level, const char* function, const char* file, int line, const char* format, ...) {
  char head[64];
  snprintf(head, sizeof head, "[Thread:%lx] <%c>: ", currentTaskId(), level);
  std::string text(head);
  text += function;
  text += ' ';
  text += file;
  text += ':';
  text += std::to_string(line);
  text += " - ";

  va_list args;
  va_start(args, format);
  appendFormatted(text, format, args);
  va_end(args);
  if (level == 'W' || level == 'E') ++problems;
  emit(text);
}

unsigned long problemCount() { return problems.load(); }

void plain(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  appendFormatted(text, format, args);
  va_end(args);
  emit(text);
}

void marker(const char* what, const char* function, const char* file, int line) {
  emit(std::string("<W>: ") + what + " " + function + " " + file + ":" + std::to_string(line));
}

void setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  currentSink() = std::move(sink);
}

}  // namespace mirovale::log

/*
 * Routes the log sink into a vector for as long as the object lives, guarded by a mutex because
 * lines may be logged from any thread. Every query works on a copy of the lines taken under that
 * lock.
 */
#include "support/LogCapture.h"

#include "platform/Log.h"

namespace mirovale::test {

LogCapture::LogCapture() {
  // The sink captures `this`, so the destructor must clear it before the object goes away.
  log::setSink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() { log::setSink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int LogCapture::count(char level, const std::string& text) const {
  // For level 'E' the tag is "<E>: ". The text may appear anywhere in the line, even before the
  // tag.
  std::string tag = std::string("<") + level + ">: ";
  int n = 0;
  for (const auto& line : lines()) {
    if (line.find(tag) != std::string::npos && line.find(text) != std::string::npos) ++n;
  }
  return n;
}

int LogCapture::countExact(char level, const std::string& message) const {
  std::string tag = std::string("<") + level + ">: ";
  // A message counts only if it ends the line after " - ", so "disk full" does not match "disk
  // full again".
  std::string tail = " - " + message;
  int n = 0;
  for (const auto& line : lines()) {
    if (line.find(tag) != std::string::npos && line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      ++n;
    }
  }
  return n;
}

int LogCapture::countPlain(const std::string& text) const {
  int n = 0;
  // Only lines that equal the text exactly are counted, so any line that carries a tag or place
  // fails.
  for (const auto& line : lines()) n += line == text;
  return n;
}

bool LogCapture::contains(const std::string& text) const {
  for (const auto& line : lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace mirovale::test

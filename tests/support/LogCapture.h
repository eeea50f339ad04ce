#pragma once
// Collects the log lines written while it lives, for tests that check what was logged.

#include <mutex>
#include <string>
#include <vector>

namespace mirovale::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines holding "<level>: " and the text.
  int count(char level, const std::string& text) const;
  // Lines of that level whose message is exactly the text.
  int countExact(char level, const std::string& message) const;
  // Plain lines (no level, function or place) that are exactly the text.
  int countPlain(const std::string& text) const;
  bool contains(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace mirovale::test

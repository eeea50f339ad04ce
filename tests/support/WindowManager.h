#pragma once
// A window manager (openbox) on a test's private X display, with configuration, data and cache
// folders of its own so that nothing of the user's is read or written; ended with the object.
// `available()` is false (with the reason) when it cannot start.

#include <sys/types.h>

#include <string>

namespace mirovale::test {

class WindowManager {
 public:
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& reason() const { return reason_; }

 private:
  pid_t pid_ = -1;
  std::string folder_;
  std::string reason_;
};

}  // namespace mirovale::test

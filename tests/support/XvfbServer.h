#pragma once
// A private X server for tests and benchmarks: Xvfb on the first free display number from 96,
// started at construction, stopped at destruction.

#include <string>
#include <sys/types.h>

namespace mirovale::test {

class XvfbServer {
 public:
  XvfbServer(int width, int height, int firstDisplay = 96);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0; }
  // ":96" and so on.
  const std::string& display() const { return display_; }
  // Why it is not running.
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
};

}  // namespace mirovale::test

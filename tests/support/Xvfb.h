#pragma once
// A private X server for tests of real X backings: Xvfb on a display number the server picks
// itself (-displayfd), ended with the object. `available()` is false (with the reason) when it
// cannot start.

#include <string>

namespace mirovale::test {

class Xvfb {
 public:
  explicit Xvfb(int width = 1024, int height = 768);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& reason() const { return reason_; }
  // ":N"
  const std::string& display() const { return display_; }
  // The server's process, for tests that end it under a client.
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::string display_;
  std::string reason_;
};

// Sets DISPLAY for the lifetime of the object, restoring the old value after.
class DisplayEnvironment {
 public:
  explicit DisplayEnvironment(const std::string& display);
  ~DisplayEnvironment();

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace mirovale::test

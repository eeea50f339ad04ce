#pragma once
// A private PulseAudio server for tests and benchmarks: its own daemon (not a system one, also
// when run as root) in a runtime folder of its own, whose only source, and so the default one,
// is a 440 Hz sine tone. While it lives, PULSE_SERVER points this process at it.

#include <sys/types.h>

#include <string>

namespace mirovale::test {

class PulseServer {
 public:
  explicit PulseServer(int sampleRate = 44100);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }
  // "unix:/path/native", for PULSE_SERVER.
  const std::string& server() const { return server_; }

 private:
  pid_t pid_ = -1;
  std::string folder_;
  std::string server_;
  std::string failure_;
  std::string oldServer_;
  bool hadServer_ = false;
};

}  // namespace mirovale::test

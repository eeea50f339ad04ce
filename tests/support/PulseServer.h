#pragma once
// A private PulseAudio server for tests and benchmarks: its own daemon (not a system one, also
// when run as root) in a runtime folder of its own, whose only source, and so the default one,
// is a 440 Hz sine tone played in real time, as a microphone would deliver it. While it lives,
// PULSE_SERVER points this process at it.
//
// With Tone::Beats the tone sounds only in the first half of every second of the monotonic clock
// (silence in the other half), so that a benchmark can line up what it hears with a picture that
// changes on the same seconds.
//
// The tone comes through a pipe source that a thread of this object feeds at the pace of the
// monotonic clock. With Tone::Blocks it comes from the server's own sine source instead, which
// hands out its tone in blocks of about two seconds, as a loaded machine or a USB or Bluetooth
// microphone can: the hard case for a recorder.

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace mirovale::test {

class PulseServer {
 public:
  enum class Tone { Steady, Beats, Blocks };

  // What besides the tone the server has: with Spare::nullSink a sink that plays into nothing,
  // whose monitor is a second source to take streams over when the tone's goes.
  enum class Spare { none, nullSink };

  explicit PulseServer(int sampleRate = 44100, Tone tone = Tone::Steady, Spare spare = Spare::none);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }
  // "unix:/path/native", for PULSE_SERVER.
  const std::string& server() const { return server_; }
  // The server stops answering (stopped, as a hung or starved one is), and answers again.
  void freeze();
  void thaw();
  // The server ends at once, as one that crashes does.
  void killNow();
  // The tone's source goes away, as an unplugged microphone does (Tone::Blocks only). False when
  // it could not.
  bool removeSource();

 private:
  void feed(int fd);

  pid_t pid_ = -1;
  int sampleRate_;
  Tone tone_;
  std::thread feeder_;
  std::atomic<bool> stopping_{false};
  std::string folder_;
  std::string server_;
  std::string failure_;
  std::string oldServer_;
  bool hadServer_ = false;
};

}  // namespace mirovale::test

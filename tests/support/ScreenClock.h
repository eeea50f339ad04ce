#pragma once
// A clock painted on an X screen, to tell from a movie of it when each of its pictures showed
// the screen: a count in Gray code, drawn as a row of black and white fields along the bottom (or
// the top) of the screen, which an encoder cannot blur into another value and which changes one field at a
// time. The painter notes when each count was on the screen, so a painter held up by a busy
// machine is not taken for a recorder's fault. With it, what makes a machine busy: processes that
// only spin, and the process kept to two processors.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace mirovale::test {

class ScreenClock {
 public:
  static constexpr int kBits = 16;

  enum class Edge { Bottom, Top };
  // Paints on the display, whose screen is that size, along that edge, as fast as the server
  // takes it; the times noted are `clock`'s (seconds).
  ScreenClock(const std::string& display, int width, int height, std::function<double()> clock,
              Edge edge = Edge::Bottom);
  ~ScreenClock();
  ScreenClock(const ScreenClock&) = delete;
  ScreenClock& operator=(const ScreenClock&) = delete;

  // Waits until the first count is on the screen, up to that long.
  bool waitUntilPainting(double seconds) const;
  void stop();

  // Sent: after it the screen may show the count; drawn: by then it shows it.
  struct Times {
    double sent, drawn;
  };
  std::vector<Times> times() const;

 private:
  void run(const std::string& display);

  std::function<double()> clock_;
  int width_, height_;
  Edge edge_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> painted_{0};
  mutable std::mutex mutex_;
  std::vector<Times> times_;
};

// What a movie of the clock shows.
struct ClockFigures {
  int pictures = 0;
  int readable = 0;      // pictures whose fields are each clearly black or white
  int stepsBack = 0;     // pictures showing an earlier count than a picture before them
  double largestStray = 0;  // seconds between a picture's time and when the screen showed its count
  int firstStray = -1;      // the first picture that strays by more than asked, or -1
  int firstStepBack = -1;   // the first picture that shows an earlier count, or -1
};

// Reads the clock in each picture of the movie (decoded by the ffmpeg program) and compares it
// with the picture's time: `startedAt` plus its time in the file, on the clock's own clock.
// `strayLimit` names the first picture that strays further. Nothing when the movie cannot be read.
std::optional<ClockFigures> readClock(const std::string& moviePath, int screenWidth, int screenHeight, double startedAt,
                                      const std::vector<ScreenClock::Times>& painted, double strayLimit,
                                      ScreenClock::Edge edge = ScreenClock::Edge::Bottom);

// The calling process, and what it starts from now on, kept to the first two of its processors;
// the old set comes back with the object.
class TwoProcessors {
 public:
  TwoProcessors();
  ~TwoProcessors();

 private:
  cpu_set_t old_{};
};

// Processes that do nothing but spin, as a busy machine's other work does; killed with the object.
class Spinners {
 public:
  explicit Spinners(int count);
  ~Spinners();

 private:
  std::vector<pid_t> pids_;
};

}  // namespace mirovale::test

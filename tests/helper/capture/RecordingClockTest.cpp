// Recordings of a clock painted on a real (Xvfb) screen, made on two processors kept busy by
// processes that only spin: every picture of the file must show the clock as it was at the
// picture's time, and never an earlier clock than the picture before it. The clock is a count in
// Gray code, drawn as black and white fields the encoder cannot blur into another value, and the
// painter notes when each count was on the screen, so a painter held up by the load is no fault
// of the recorder's.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "helper/capture/Lion.h"
#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "support/EnvScope.h"
#include "support/KnownScreen.h"
#include "support/LogCapture.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/PulseServer.h"
#include "support/Xvfb.h"

namespace mirovale::test {
namespace {

constexpr int kBits = 16;

// The processors this process may run on, cut to the first two, for the process and everything
// it starts from now on; the old set comes back with the object.
class TwoProcessors {
 public:
  TwoProcessors() {
    sched_getaffinity(0, sizeof old_, &old_);
    CPU_ZERO(&two_);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &old_)) {
        CPU_SET(cpu, &two_);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof two_, &two_);
  }
  ~TwoProcessors() { sched_setaffinity(0, sizeof old_, &old_); }

 private:
  cpu_set_t old_{};
  cpu_set_t two_{};
};

// Processes that do nothing but spin, as a busy machine's other work does; killed with the object.
class Spinners {
 public:
  explicit Spinners(int count) {
    for (int i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Spinners() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

unsigned grayCode(unsigned n) { return n ^ (n >> 1); }
unsigned fromGrayCode(unsigned g) {
  unsigned n = g;
  for (unsigned shift = g >> 1; shift; shift >>= 1) n ^= shift;
  return n;
}

// Paints the count in a row of fields across the top of the screen, one after the other as fast
// as the server takes them, noting for each count when it was sent and when the server had
// drawn it (platform clock).
class ClockPainter {
 public:
  ClockPainter(const std::string& display, int width, const RunLoop& clock) : clock_(clock), width_(width) {
    thread_ = std::thread([this, display] { run(display); });
  }
  ~ClockPainter() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int fieldSide() const { return width_ / kBits; }
  bool painting() const { return painted_.load() > 0; }
  // Sent: after it the screen may show the count; drawn: by then the screen shows it.
  struct Times {
    double sent, drawn;
  };
  std::vector<Times> times() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  void run(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return;
    int screen = DefaultScreen(display);
    int side = fieldSide();
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width_, side, 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    GC black = XCreateGC(display, window, 0, nullptr);
    GC white = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, black, BlackPixel(display, screen));
    XSetForeground(display, white, WhitePixel(display, screen));
    XSync(display, False);
    for (unsigned count = 0; !stopping_ && count < (1u << kBits); ++count) {
      unsigned code = grayCode(count);
      double sent = clock_.now();
      for (int bit = 0; bit < kBits; ++bit) {
        bool on = (code >> (kBits - 1 - bit)) & 1u;
        XFillRectangle(display, window, on ? white : black, bit * side, 0, side, side);
      }
      XSync(display, False);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back({sent, clock_.now()});
      }
      ++painted_;
      // A count every few milliseconds: finer than a refresh, and the server keeps up.
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    XFreeGC(display, black);
    XFreeGC(display, white);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  const RunLoop& clock_;
  int width_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> painted_{0};
  mutable std::mutex mutex_;
  std::vector<Times> times_;
};

// The count each picture of the file shows, read from the middle of its fields; -1 where a field
// is neither clearly black nor clearly white.
std::vector<int> clockReadings(const std::string& path, int width, int height, double fieldSide) {
  auto raw = runProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<int> counts;
  std::size_t size = static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; raw && at + size <= raw->size(); at += size) {
    const auto* picture = reinterpret_cast<const unsigned char*>(raw->data()) + at;
    unsigned code = 0;
    bool clear = true;
    for (int bit = 0; bit < kBits; ++bit) {
      int cx = static_cast<int>((bit + 0.5) * fieldSide), cy = static_cast<int>(fieldSide / 2);
      int sum = 0, n = 0;
      for (int y = cy - 3; y <= cy + 3; ++y) {
        for (int x = cx - 3; x <= cx + 3; ++x, ++n) sum += picture[static_cast<std::size_t>(y) * width + x];
      }
      int mean = sum / n;
      clear = clear && (mean < 64 || mean > 192);
      code = (code << 1) | (mean > 128 ? 1u : 0u);
    }
    counts.push_back(clear ? static_cast<int>(fromGrayCode(code)) : -1);
  }
  return counts;
}

TEST(RecordingClock, UnderLoadEveryPictureShowsTheScreenOfItsTimeAndNoneAnEarlierOneThanTheLast) {
  struct Case {
    int width, height;
  };
  std::vector<Case> cases = {{1920, 1080}};
#ifndef __SANITIZE_THREAD__
  // Under the thread sanitizer a 3840x2160 picture takes seconds to scale: too few would be kept
  // to tell anything.
  cases.push_back({3840, 2160});
#endif
  constexpr double kSeconds = 5;
  // Far beyond what a picture is allowed to stray (a read that begins late or lasts long is left
  // out), and below what a grab that waited for a free frame or for room, then read the screen of
  // its own time under an earlier one, strays on a loaded machine.
  constexpr double kMaxStraySeconds = 0.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TwoProcessors two;
    Xvfb xvfb(c.width, c.height);
    if (!xvfb.available()) GTEST_SKIP() << "no Xvfb: " << xvfb.reason();
    PulseServer pulse(44100);
    if (!pulse.running()) GTEST_SKIP() << "no PulseAudio server: " << pulse.failure();
    EnvScope display("DISPLAY", xvfb.display().c_str());
    LionScope lion(true);
    std::unique_ptr<Platform> platform;
    {
      EnvScope real("MIROVALE_PLATFORM", nullptr);
      platform = Platform::create(MainBundle(MV_APP_DIR));
    }
    std::shared_ptr<OpenGLPixelFormat> format;
    std::shared_ptr<OpenGLContext> context;
    ASSERT_TRUE(createGLContext(*platform->openGL, format, context));
    auto maker = MovieMaker::create(*platform, c.width, c.height, MovieMaker::MovieFormatFLV, 1, 44100, 16, context);
    ASSERT_TRUE(maker);

    ClockPainter painter(xvfb.display(), c.width, *platform->runLoop);
    for (int wait = 0; wait < 3000 && !painter.painting(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(painter.painting());
    LogCapture log;
    std::optional<std::string> path;
    double startedAt = 0;
    {
      Spinners load(4);
      ASSERT_TRUE(maker->start());
      std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
      path = maker->stop();
      startedAt = maker->startTime();
    }
    painter.stop();
    ASSERT_TRUE(path);
    auto probe = probeMovie(*path);
    ASSERT_TRUE(probe && probe->stream("video"));
    auto times = probe->times("video");
    auto* video = probe->stream("video");
    double side = static_cast<double>(video->width) / kBits;
    auto counts = clockReadings(*path, video->width, video->height, side);
    ASSERT_EQ(counts.size(), times.size());
    auto painted = painter.times();

    int readable = 0, last = -1;
    double largestStray = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] < 0) continue;
      ++readable;
      auto count = static_cast<std::size_t>(counts[i]);
      ASSERT_LT(count, painted.size()) << "picture " << i;
      EXPECT_GE(counts[i], last) << "picture " << i << " at " << times[i] << " s shows an earlier clock";
      last = std::max(last, counts[i]);
      // The screen showed the count from when it was sent until the next count was drawn.
      double at = startedAt + times[i];
      double from = painted[count].sent;
      double to = count + 1 < painted.size() ? painted[count + 1].drawn : painted.back().drawn;
      double stray = at < from ? from - at : (at > to ? at - to : 0);
      largestStray = std::max(largestStray, stray);
      EXPECT_LE(stray, kMaxStraySeconds) << "picture " << i << " at " << times[i] << " s shows count " << count;
    }
    std::printf("%dx%d: %zu pictures (%d read), %llu ticks without one, largest stray %.3f s\n", c.width, c.height,
                times.size(), readable, static_cast<unsigned long long>(maker->droppedPictures()), largestStray);
    // Enough pictures to tell: at least one a second, however busy the machine.
    EXPECT_GE(readable, static_cast<int>(kSeconds));
    EXPECT_GE(readable, static_cast<int>(times.size()) - 2) << "a picture whose fields are neither black nor white";
    // Every refresh of the recording is a picture, a tick without one or a refresh without a tick.
    auto refreshes = static_cast<unsigned long long>(std::llround((times.back() + 1.0 / 60) * 60));
    EXPECT_EQ(times.size() + maker->droppedPictures() + maker->refreshesWithoutTick(), refreshes);
    EXPECT_EQ(log.count('E', ""), 0);
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
  }
}

}  // namespace
}  // namespace mirovale::test

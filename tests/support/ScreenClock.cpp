/*
 * Paints a binary clock on an X screen from a background thread and reads it back out of a movie
 * of that screen. run() opens the display, puts a borderless window one field high along the
 * chosen edge, and draws the counts 0 up to 65535 in Gray code as 16 black or white squares. For
 * each count it notes the clock before drawing and after XSync, in times_ under the mutex, and
 * bumps painted_ for waitUntilPainting. readClock() has ffmpeg decode a thin grey band through the
 * squares' middles, turns each picture back into a count, and measures how far its time lies
 * outside that count's noted span. TwoProcessors and Spinners load the machine while this runs.
 */
#include "support/ScreenClock.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/MovieProbe.h"
#include "support/Programs.h"

namespace mirovale::test {

namespace {

// Neighbouring counts differ in one bit: grayCode(2) is 3 (binary 11) and grayCode(3) is 2 (binary
// 10).
unsigned grayCode(unsigned n) { return n ^ (n >> 1); }

unsigned fromGrayCode(unsigned g) {
  unsigned n = g;
  // XORs in every right shift of the code, undoing grayCode: for g = 3, n = 3 ^ 1 = 2.
  for (unsigned shift = g >> 1; shift; shift >>= 1) n ^= shift;
  return n;
}

// Rows of a picture read around the middle of the clock's fields.
constexpr int kBandRows = 7;

// The count a picture's band (grey bytes, kBandRows rows of `width`, the fields' middles on the
// middle row) shows, read from the middle of each field of that side; -1 where a field is neither
// clearly black nor white.
int readCount(const unsigned char* band, int width, double side) {
  unsigned code = 0;
  for (int bit = 0; bit < ScreenClock::kBits; ++bit) {
    // The field's centre column in movie pixels; side may be fractional, e.g. a 1280-wide movie
    // gives side 80 and bit 0 at column 40. Seven columns by seven rows give 49 samples.
    int cx = static_cast<int>((bit + 0.5) * side);
    int sum = 0, n = 0;
    for (int y = 0; y < kBandRows; ++y) {
      for (int dx = -3; dx <= 3; ++dx, ++n) sum += band[static_cast<std::size_t>(y) * width + cx + dx];
    }
    int mean = sum / n;
    // A mean from 64 to 192 counts as grey, such as a field caught while changing, so the whole
    // picture is unreadable rather than read as a wrong count.
    if (mean >= 64 && mean <= 192) return -1;
    // Bits are taken most significant first, the order run() paints them from the left.
    code = (code << 1) | (mean > 128 ? 1u : 0u);
  }
  return static_cast<int>(fromGrayCode(code));
}

}  // namespace

ScreenClock::ScreenClock(const std::string& display, int width, int height, std::function<double()> clock,
                         Edge edge)
    : clock_(std::move(clock)), width_(width), height_(height), edge_(edge) {
  // The thread starts only once every member is set, since it reads width_, height_, edge_ and
  // clock_.
  thread_ = std::thread([this, display] { run(display); });
}

ScreenClock::~ScreenClock() { stop(); }

// The painter checks stopping_ once per count, so join waits for at most one drawing and its 4 ms
// pause; a second call finds the thread no longer joinable.
void ScreenClock::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool ScreenClock::waitUntilPainting(double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (painted_.load() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stays false when the display could not be opened, since run() then paints nothing.
  return painted_.load() > 0;
}

std::vector<ScreenClock::Times> ScreenClock::times() const {
  // A copy is taken under the lock because the painter thread appends while tests read.
  std::lock_guard<std::mutex> lock(mutex_);
  return times_;
}

void ScreenClock::run(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return;
  int screen = DefaultScreen(display);
  // Square fields: a 1920×1080 screen gives side 120 and a 1920×120 window at y 0 or 960.
  int side = width_ / kBits;
  int top = edge_ == Edge::Top ? 0 : height_ - side;
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, top, width_, side, 0, 0, 0);
  XSetWindowAttributes attributes{};
  // Without override-redirect a window manager could move or decorate the window, shifting the
  // fields away from where readClock looks.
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
    // Taken before drawing, so the screen cannot show this count any earlier.
    double sent = clock_();
    for (int bit = 0; bit < kBits; ++bit) {
      bool on = (code >> (kBits - 1 - bit)) & 1u;
      XFillRectangle(display, window, on ? white : black, bit * side, 0, side, side);
    }
    XSync(display, False);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Taken after XSync, once the server has handled the fills.
      times_.push_back({sent, clock_()});
    }
    ++painted_;
    // A count every few milliseconds: finer than a display's refresh, and the server keeps up.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  XFreeGC(display, black);
  XFreeGC(display, white);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

std::optional<ClockFigures> readClock(const std::string& moviePath, int screenWidth, int screenHeight,
                                      double startedAt, const std::vector<ScreenClock::Times>& painted,
                                      double strayLimit, ScreenClock::Edge edge) {
  auto probe = probeMovie(moviePath);
  // No pictures, no video stream or no painted counts give nothing.
  if (!probe || !probe->stream("video") || painted.empty()) return std::nullopt;
  auto times = probe->times("video");
  int width = probe->stream("video")->width, height = probe->stream("video")->height;
  double side = static_cast<double>(width) / ScreenClock::kBits;
  // The middle of the band, which is a field high.
  double middle = static_cast<double>(screenWidth) / ScreenClock::kBits / 2 / screenHeight;
  int y = static_cast<int>(height * (edge == ScreenClock::Edge::Top ? middle : 1.0 - middle));
  // Each picture once, however far apart their times; only the rows around the fields' middles.
  std::string band = "format=gray,crop=" + std::to_string(width) + ":" + std::to_string(kBandRows) + ":0:" +
                     std::to_string(y - kBandRows / 2);
  auto raw = runProgram({"ffmpeg", "-v", "error", "-i", moviePath, "-vsync", "passthrough", "-vf", band, "-f",
                         "rawvideo", "-pix_fmt", "gray", "-"});
  std::size_t size = static_cast<std::size_t>(width) * kBandRows;
  // The decoded bytes must split into exactly one band per probed picture, or the bands could not
  // be paired with their times.
  if (!raw || raw->size() / size != times.size()) return std::nullopt;
  ClockFigures figures;
  figures.pictures = static_cast<int>(times.size());
  int last = -1;
  for (std::size_t i = 0; i < times.size(); ++i) {
    int count = readCount(reinterpret_cast<const unsigned char*>(raw->data()) + i * size, width, side);
    // Counts beyond those painted are skipped like unreadable pictures and are not counted as
    // readable.
    if (count < 0 || static_cast<std::size_t>(count) >= painted.size()) continue;
    ++figures.readable;
    // last is the highest count seen so far, so a step back is measured against that, not only
    // against the previous picture.
    if (count < last) {
      ++figures.stepsBack;
      if (figures.firstStepBack < 0) figures.firstStepBack = static_cast<int>(i);
    }
    last = std::max(last, count);
    // The screen showed the count from when it was sent until the next one was drawn.
    double at = startedAt + times[i];
    double from = painted[count].sent;
    // The last painted count has no successor, so its span ends at its own drawn time.
    double to = static_cast<std::size_t>(count) + 1 < painted.size() ? painted[count + 1].drawn : painted.back().drawn;
    // The distance outside [from, to]: from 10.000 and to 10.012 with at 10.020 give 0.008.
    double stray = at < from ? from - at : (at > to ? at - to : 0);
    figures.largestStray = std::max(figures.largestStray, stray);
    if (stray > strayLimit && figures.firstStray < 0) figures.firstStray = static_cast<int>(i);
  }
  return figures;
}

TwoProcessors::TwoProcessors() {
  sched_getaffinity(0, sizeof old_, &old_);
  cpu_set_t two;
  CPU_ZERO(&two);
  // Takes the first two processors of the current set in numbering order; a set of one processor
  // stays one.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &old_)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  sched_setaffinity(0, sizeof two, &two);
}

TwoProcessors::~TwoProcessors() { sched_setaffinity(0, sizeof old_, &old_); }

Spinners::Spinners(int count) {
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      // Nothing but the loop: a child of a threaded process may call almost nothing else.
      volatile unsigned long n = 0;
      for (;;) n = n + 1;
    }
    // A failed fork (negative pid) leaves fewer spinners than asked.
    if (pid > 0) pids_.push_back(pid);
  }
}

Spinners::~Spinners() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  // Reaping after the kill leaves no zombie children.
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace mirovale::test

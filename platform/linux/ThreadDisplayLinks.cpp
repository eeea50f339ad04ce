/*
 * Display links for X: each link is a thread that calls its callback on a fixed monotonic grid of
 * 1/rate seconds, started and stopped through stopping_ under mutex_ and the wake_ condition. The
 * rate comes from queryRefreshRate(), which asks XRandR for the current mode's timings, then for
 * the screen's named rate. createWithMainDisplay() falls back to 60 Hz when neither gives a usable
 * rate, so a link is always created.
 */
#include "platform/linux/ThreadDisplayLinks.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/Log.h"
#include "platform/linux/X11Connection.h"
#include "platform/Thread.h"

namespace mirovale {

namespace {

// Used when the display does not say: the common refresh rate of flat panels.
constexpr double kDefaultRefreshRate = 60.0;

class ThreadDisplayLink : public DisplayLink {
 public:
  // The rate is at least 1 here: createWithMainDisplay passes a value in 1 to 1000 or the default.
  explicit ThreadDisplayLink(double rate) : rate_(rate) {}
  ~ThreadDisplayLink() override { stop(); }

  void setOutputCallback(OutputCallback callback) override { callback_ = std::move(callback); }

  // A joinable thread means the link already runs, so a second start does nothing. stopping_ is
  // cleared under the lock so the new thread cannot see a stale true.
  bool start() override {
    if (thread_.joinable()) return true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = false;
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // stopping_ is set under the lock before the notify, so run() cannot test it and then miss the
  // wake. The destructor calls this, so the thread never outlives the object.
  void stop() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Joining waits for a tick in progress.
    thread_.join();
    running_ = false;
  }

  bool isRunning() const override { return running_; }
  double refreshRate() const override { return rate_; }
  std::uint64_t refreshCount() const override { return refresh_; }

 private:
  static double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }

  void run() {
    setCurrentThreadName("rec:tick");
    // The first tick is due one period after the thread starts.
    const double period = 1.0 / rate_;
    const double first = monotonicNow() + period;
    double next = first;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      double wait = next - monotonicNow();
      if (wait > 0) {
        // A timeout, notification or spurious wake all go round the loop again, rechecking
        // stopping_ and the time.
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
        continue;
      }
      // The lock is released for the callback so that stop() can set stopping_ meanwhile. Its join
      // then waits for the callback to return.
      lock.unlock();
      // The count of grid periods since the first tick, so skipped ticks show as jumps: at 60 Hz,
      // next - first = 0.05 s gives 3.
      refresh_ = static_cast<std::uint64_t>(std::llround((next - first) / period));
      if (callback_) callback_();
      lock.lock();
      // The next refresh on the grid after now: a late tick does not bring a burst of ticks.
      double now = monotonicNow();
      next += period;
      // At 60 Hz, if next is 1.000 after the step and now is 1.040, ceil(2.4) = 3 periods are
      // added, giving 1.050.
      if (next <= now) next += std::ceil((now - next) / period) * period;
    }
  }

  double rate_;
  OutputCallback callback_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> running_{false};
  std::uint64_t refresh_ = 0;  // the ticking thread's
};

}  // namespace

// Answers 0 when the rate is unknown, with how telling why, or which source gave it.
double ThreadDisplayLinks::queryRefreshRate(std::string* how) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (how) *how = "DISPLAY is not set";
    return 0;
  }
  Display* display = openDisplay(name);
  if (!display) {
    if (how) *how = std::string("cannot open display ") + name;
    return 0;
  }
  double rate = 0;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    RROutput primary = XRRGetOutputPrimary(display, root);
    if (resources) {
      // The primary output's mode, else the first lit output's.
      for (int pass = 0; pass < 2 && rate <= 0; ++pass) {
        for (int i = 0; i < resources->ncrtc && rate <= 0; ++i) {
          XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
          if (!crtc) continue;
          bool isPrimary = false;
          for (int o = 0; o < crtc->noutput; ++o) isPrimary |= crtc->outputs[o] == primary;
          if (crtc->mode != None && (pass == 1 || isPrimary)) {
            for (int m = 0; m < resources->nmode; ++m) {
              const XRRModeInfo& mode = resources->modes[m];
              // Zero totals are skipped so the division below cannot be by zero.
              if (mode.id == crtc->mode && mode.hTotal && mode.vTotal) {
                // Pixel clock over pixels per frame: 148500000 / (2200 × 1125) = 60 Hz.
                rate = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
              }
            }
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeScreenResources(resources);
    }
    if (rate <= 0) {
      // Displays without mode timings (virtual ones) may still name a rate.
      if (XRRScreenConfiguration* config = XRRGetScreenInfo(display, root)) {
        rate = XRRConfigCurrentRate(config);
        XRRFreeScreenConfigInfo(config);
      }
    }
    if (how) *how = rate > 0 ? "XRandR" : "XRandR names no rate";
  } else if (how) {
    *how = "no XRandR";
  }
  closeDisplay(display);
  // Rates outside what a display can do are taken as unknown.
  return rate >= 1 && rate <= 1000 ? rate : 0;
}

std::unique_ptr<DisplayLink> ThreadDisplayLinks::createWithMainDisplay(std::string*) {
  std::string how;
  double rate = queryRefreshRate(&how);
  if (rate <= 0) {
    LOG_I("Display refresh rate unknown (%s): ticking at %.0f Hz", how.c_str(), kDefaultRefreshRate);
    rate = kDefaultRefreshRate;
  }
  return std::make_unique<ThreadDisplayLink>(rate);
}

}  // namespace mirovale

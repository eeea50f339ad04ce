// Recordings of an Xvfb screen with a busy, moving picture and a microphone, by the recorder and
// by ffmpeg (x11grab at 60 frames a second and pulse, scaled to the same size with bicubic, flv1
// at the same bit rate, pcm_s16le), at 1920x1080 and 3840x2160, taking turns over several rounds
// in one run. Each recording runs in a child process of its own, so its CPU time and peak memory
// are its alone.
//
// Sound and picture carry the same beat: the sound source plays its tone in the first half of
// every second of the monotonic clock, and a square in the screen's top-left corner is white in
// that half and black in the other. Each change seen in the movie's pictures is paired with the
// same change heard in its sound; their difference is the picture-to-sound offset (negative:
// the picture comes first), and its trend over the recording the drift.
//
//   bench_recording [--loaded] [SECONDS [ROUNDS [WIDTHxHEIGHT ...]]]   (30 s, 3 rounds, both sizes)
//
// With --loaded both recorders, their X server and four processes that only spin share the
// first two processors: a busy machine.
//
// A clock painted along the bottom of the screen (support/ScreenClock) tells for each picture
// when the screen showed what it shows: ours must never show an earlier clock than the picture
// before it, nor stray far from its time. ffmpeg's steps back are counted too (its pictures'
// times have no known start to measure the stray from).
//
// Ours also shows the share of the display's ticks that became pictures (frames a tick): the
// throughput of the grab and encoding pipeline on this machine.
//
// Goals: frames >= ffmpeg's, CPU per recorded second <= 0.5x ffmpeg's, peak memory <= ffmpeg's,
// offset within 40 ms from the first second on, drift < 5 ms per 30 s.

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Stats.h"
#include "helper/capture/Lion.h"
#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/PulseServer.h"
#include "support/ScreenClock.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

using bench::median;
using bench::spread;

constexpr int kSampleRate = 44100;
constexpr int kMarker = 320;  // side of the beat square, in screen pixels
// The square's place in the recorded picture: inside the square at every recorded size.
constexpr const char* kMarkerCrop = "crop=24:24:8:8";

double unixSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Moving blocks over a full-screen window, redrawn 30 times a second so that every frame differs,
// and the beat square, switched on the half seconds of the monotonic clock.
class Animation {
 public:
  Animation(const std::string& display, int width, int height) {
    thread_ = std::thread([this, display, width, height] { run(display, width, height); });
  }
  ~Animation() {
    stopping_ = true;
    thread_.join();
  }

 private:
  void run(const std::string& name, int width, int height) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return;
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0, 0x203040);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    int frame = 0;
    double nextFrame = monotonicSeconds();
    bool white = false;
    while (!stopping_) {
      double now = monotonicSeconds();
      bool beat = now - std::floor(now) < 0.5;
      if (beat != white || now >= nextFrame) {
        if (now >= nextFrame) {
          for (int i = 0; i < 40; ++i) {
            XSetForeground(display, gc, static_cast<unsigned long>((i * 0x3a5f17 + frame * 0x010203) & 0xffffff));
            int x = (i * 173 + frame * (3 + i % 7)) % width;
            int y = (i * 97 + frame * (2 + i % 5)) % height;
            XFillRectangle(display, window, gc, x, y, (120 + i * 3) * width / 1920, (80 + i * 2) * width / 1920);
          }
          ++frame;
          nextFrame += 1.0 / 30;
          if (nextFrame < now) nextFrame = now + 1.0 / 30;
        }
        white = beat;
        XSetForeground(display, gc, white ? 0xffffff : 0x000000);
        XFillRectangle(display, window, gc, 0, 0, kMarker, kMarker);
        // On the screen before the next wait, so the square changes on the half second.
        XSync(display, False);
      }
      double halfSecond = std::floor(now * 2 + 1) / 2;
      double wake = std::min(nextFrame, halfSecond);
      std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, wake - monotonicSeconds())));
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

struct Run {
  std::string path;
  double cpuSeconds = 0;
  long peakKilobytes = 0;
  bool ok = false;
};

// Runs the program to its end and takes its CPU time and peak memory.
Run runChild(const std::vector<std::string>& args, const std::string& path) {
  Run run;
  run.path = path;
  test::ProgramOptions options;
  options.standardErrorFile = path + ".log";
  pid_t pid = test::startProgram(args, options);
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKilobytes = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The child's part: one recording with the real backings.
int record(const std::string& path, int width, int height, int seconds) {
  auto platform = Platform::create(MainBundle(""));
  const RunLoop& clock = *platform->runLoop;
  gIsLion = true;
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  if (!createGLContext(*platform->openGL, format, context)) return 1;
  auto maker = MovieMaker::create(*platform, width, height, MovieMaker::MovieFormatFLV, 1, kSampleRate, 16, context);
  if (!maker || !maker->start()) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto recorded = maker->stop();
  if (!recorded || std::rename(recorded->c_str(), path.c_str()) != 0) return 1;
  MovieMaker::removeTemporaryFolder(*recorded);
  // The display's ticks during the recording, for the share of them that became pictures, and
  // its start on the system clock, for the screen clock's readings.
  if (FILE* ticks = std::fopen((path + ".ticks").c_str(), "w")) {
    double toSystemClock = unixSeconds() - clock.now();
    std::fprintf(ticks, "%llu %.6f\n", static_cast<unsigned long long>(maker->recordingTicks()),
                 maker->startTime() + toSystemClock);
    std::fclose(ticks);
  }
  return 0;
}

struct Edge {
  double time;
  bool rising;
};

// Where the beat square turns white or black in the movie's pictures.
std::vector<Edge> pictureEdges(const std::string& path) {
  std::vector<Edge> edges;
  auto out = test::runProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                               "movie=" + path + "," + kMarkerCrop + ",signalstats", "-show_entries",
                               "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  if (!out) return edges;
  std::istringstream lines(*out);
  bool known = false, white = false;
  for (std::string line; std::getline(lines, line);) {
    double time = 0, luma = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &time, &luma) != 2) continue;
    // Only clear white or black counts: a picture between the two is still changing.
    if (luma > 64 && luma < 192) continue;
    bool now = luma >= 192;
    if (known && now != white) edges.push_back({time, now});
    known = true;
    white = now;
  }
  return edges;
}

// Where the tone starts and stops in the movie's sound.
std::vector<Edge> soundEdges(const std::string& path, double soundStart) {
  std::vector<Edge> edges;
  auto out = test::runProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar",
                               std::to_string(kSampleRate), "-"});
  if (!out) return edges;
  std::size_t count = out->size() / 2;
  const int quietRun = kSampleRate / 20;  // 50 ms without the tone separates two beats
  std::int64_t lastLoud = -quietRun - 1;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t s;
    std::memcpy(&s, out->data() + i * 2, 2);
    if (std::abs(static_cast<int>(s)) < 2000) continue;
    auto at = static_cast<std::int64_t>(i);
    if (at - lastLoud > quietRun) {
      if (lastLoud >= 0) edges.push_back({soundStart + static_cast<double>(lastLoud + 1) / kSampleRate, false});
      edges.push_back({soundStart + static_cast<double>(at) / kSampleRate, true});
    }
    lastLoud = at;
  }
  return edges;
}

struct Figures {
  double frames = 0;
  double framesPerTick = NAN;  // ours only: pictures in the file over the display's ticks
  double cpuPerSecond = 0;
  double peakMB = 0;
  double firstOffsetMs = NAN;  // the first pair's offset (within the first second or so)
  double worstOffsetMs = NAN;  // the largest offset in magnitude
  double driftMsPer30s = NAN;
  int pairs = 0;
  double longestGapMs = 0;     // the longest time between two pictures: drops in bursts show here
  int stepsBack = -1;          // pictures showing an earlier clock than one before them
  double largestStray = NAN;   // ours only: seconds between a picture's time and its screen's
  bool ok = false;
};

// A picture further than this from its time counts as a stray in the figures (the recorder's own
// goal is a frame or two).
constexpr double kStrayGoalSeconds = 0.3;

Figures analyse(const Run& run, int width, int height, const std::vector<test::ScreenClock::Times>& painted) {
  Figures f;
  auto probe = test::probeMovie(run.path);
  if (!run.ok || !probe) return f;
  auto times = probe->times("video");
  auto soundTimes = probe->times("audio");
  if (times.empty() || soundTimes.empty()) return f;
  double picture = times.back() - times.front() + 1.0 / 60;
  f.frames = static_cast<double>(times.size());
  for (std::size_t i = 1; i < times.size(); ++i) f.longestGapMs = std::max(f.longestGapMs, (times[i] - times[i - 1]) * 1000);
  double startedAt = NAN;
  if (FILE* file = std::fopen((run.path + ".ticks").c_str(), "r")) {
    unsigned long long ticks = 0;
    if (std::fscanf(file, "%llu %lf", &ticks, &startedAt) == 2 && ticks > 0) {
      f.framesPerTick = f.frames / static_cast<double>(ticks);
    }
    std::fclose(file);
  }
  if (auto clock = test::readClock(run.path, width, height, std::isnan(startedAt) ? 0 : startedAt, painted,
                                   kStrayGoalSeconds)) {
    f.stepsBack = clock->stepsBack;
    if (!std::isnan(startedAt)) f.largestStray = clock->largestStray;
  }
  f.cpuPerSecond = run.cpuSeconds / picture;
  f.peakMB = run.peakKilobytes / 1024.0;
  f.ok = true;

  auto seen = pictureEdges(run.path);
  auto heard = soundEdges(run.path, soundTimes.front());
  std::vector<std::pair<double, double>> offsets;  // picture time, offset in ms
  for (const Edge& v : seen) {
    const Edge* best = nullptr;
    for (const Edge& a : heard) {
      if (a.rising == v.rising && std::abs(a.time - v.time) < 0.25 &&
          (!best || std::abs(a.time - v.time) < std::abs(best->time - v.time))) {
        best = &a;
      }
    }
    if (best) offsets.push_back({v.time, (v.time - best->time) * 1000});
  }
  f.pairs = static_cast<int>(offsets.size());
  if (offsets.empty()) return f;
  f.firstOffsetMs = offsets.front().second;
  f.worstOffsetMs = 0;
  for (auto& o : offsets) {
    if (std::abs(o.second) > std::abs(f.worstOffsetMs)) f.worstOffsetMs = o.second;
  }
  if (offsets.size() >= 2) {
    double n = static_cast<double>(offsets.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto& [x, y] : offsets) {
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    f.driftMsPer30s = slope * 30;
  }
  return f;
}

struct Series {
  std::vector<double> frames, perTick, cpu, peak, first, worst, drift, gap, stepsBack, stray;
  int failed = 0;
  void add(const Figures& f) {
    if (!f.ok) {
      ++failed;
      return;
    }
    frames.push_back(f.frames);
    if (!std::isnan(f.framesPerTick)) perTick.push_back(f.framesPerTick);
    cpu.push_back(f.cpuPerSecond);
    peak.push_back(f.peakMB);
    if (!std::isnan(f.firstOffsetMs)) first.push_back(f.firstOffsetMs);
    if (!std::isnan(f.worstOffsetMs)) worst.push_back(f.worstOffsetMs);
    if (!std::isnan(f.driftMsPer30s)) drift.push_back(f.driftMsPer30s);
    gap.push_back(f.longestGapMs);
    if (f.stepsBack >= 0) stepsBack.push_back(f.stepsBack);
    if (!std::isnan(f.largestStray)) stray.push_back(f.largestStray * 1000);
  }
};

std::vector<double> magnitudes(const std::vector<double>& v) {
  std::vector<double> out;
  for (double x : v) out.push_back(std::abs(x));
  return out;
}

}  // namespace
}  // namespace mirovale

int main(int argc, char** argv) {
  using namespace mirovale;
  if (argc == 6 && std::string(argv[1]) == "record") {
    return record(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  // The bench's own log lines would only slow it down.
  log::setSink([](const std::string&) {});
  bool loaded = argc > 1 && std::string(argv[1]) == "--loaded";
  if (loaded) {
    --argc;
    ++argv;
  }
  int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 3; i < argc; ++i) {
    int w = 0, h = 0;
    if (std::sscanf(argv[i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.push_back({w, h});
  }
  if (sizes.empty()) sizes = {{1920, 1080}, {3840, 2160}};
  if (seconds <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_recording [--loaded] [SECONDS [ROUNDS [WIDTHxHEIGHT ...]]]\n");
    return 2;
  }

  test::PulseServer pulse(kSampleRate, test::PulseServer::Tone::Beats);
  if (!pulse.running()) {
    std::printf("no PulseAudio server: %s\n", pulse.failure().c_str());
    return 1;
  }
  unsetenv("MIROVALE_PLATFORM");
  unsetenv("MIROVALE_SIMULATE");
  char folderName[] = "/tmp/bench-recording-XXXXXX";
  std::string folder = mkdtemp(folderName);
  char exe[4096] = {0};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0) return 1;

  std::printf("recording %d s of a busy screen with a beating tone, to 840-wide flv1 at 5242880 bit/s and pcm_s16le, "
              "%d rounds taking turns%s\n", seconds, rounds,
              loaded ? ", on two processors beside four processes that only spin" : "");
  std::optional<test::TwoProcessors> two;
  if (loaded) two.emplace();
  std::map<std::string, Series> results;  // "WxH who"
  for (int round = 0; round < rounds; ++round) {
    for (auto [width, height] : sizes) {
      test::Xvfb xvfb(width, height);
      if (!xvfb.available()) {
        std::printf("no Xvfb: %s\n", xvfb.reason().c_str());
        return 1;
      }
      setenv("DISPLAY", xvfb.display().c_str(), 1);
      Animation animation(xvfb.display(), width, height);
      test::ScreenClock clock(xvfb.display(), width, height, unixSeconds);
      clock.waitUntilPainting(30);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::optional<test::Spinners> load;
      if (loaded) load.emplace(4);
      std::string size = std::to_string(width) + "x" + std::to_string(height);
      int recordedHeight = static_cast<int>(height / (width / 840.0));
      std::string stem = folder + "/" + size + "-" + std::to_string(round + 1);
      auto ours = [&] {
        return runChild({exe, "record", stem + "-mirovale.flv", std::to_string(width), std::to_string(height),
                         std::to_string(seconds)},
                        stem + "-mirovale.flv");
      };
      auto ffmpeg = [&] {
        return runChild({"ffmpeg", "-y", "-f", "x11grab", "-framerate", "60", "-video_size", size, "-i",
                         xvfb.display(), "-f", "pulse", "-i", "default", "-t", std::to_string(seconds), "-vf",
                         "scale=840:" + std::to_string(recordedHeight) + ":flags=bicubic", "-pix_fmt", "yuv420p",
                         "-c:v", "flv", "-b:v", "5242880", "-g", "30", "-c:a", "pcm_s16le", "-ar",
                         std::to_string(kSampleRate), "-ac", "1", stem + "-ffmpeg.flv"},
                        stem + "-ffmpeg.flv");
      };
      // Who goes first changes from round to round.
      Run a, b;
      if (round % 2 == 0) {
        a = ours();
        b = ffmpeg();
      } else {
        b = ffmpeg();
        a = ours();
      }
      load.reset();
      clock.stop();
      auto painted = clock.times();
      Figures fa = analyse(a, width, height, painted), fb = analyse(b, width, height, painted);
      results[size + " MiroVale"].add(fa);
      results[size + " ffmpeg"].add(fb);
      std::printf("round %d %-9s MiroVale frames %4.0f (%.3f a tick) CPU %.3f s/s peak %6.1f MB offset first %+6.1f worst %+6.1f ms "
                  "drift %+5.1f ms gap %.0f ms clock back %d stray %.0f ms | ffmpeg frames %4.0f CPU %.3f s/s peak %6.1f MB offset first %+6.1f "
                  "worst %+6.1f ms drift %+5.1f ms gap %.0f ms clock back %d\n",
                  round + 1, size.c_str(), fa.frames, fa.framesPerTick, fa.cpuPerSecond, fa.peakMB, fa.firstOffsetMs, fa.worstOffsetMs,
                  fa.driftMsPer30s, fa.longestGapMs, fa.stepsBack, fa.largestStray * 1000, fb.frames, fb.cpuPerSecond,
                  fb.peakMB, fb.firstOffsetMs, fb.worstOffsetMs, fb.driftMsPer30s, fb.longestGapMs, fb.stepsBack);
      std::fflush(stdout);
    }
  }

  std::printf("\nmedian [smallest-largest] of %d rounds\n", rounds);
  std::printf("%-20s %-20s %-22s %-22s %-24s %-24s %-24s %-22s %-20s %-14s %-20s\n", "", "frames", "frames a tick",
              "CPU s per recorded s", "peak MB", "offset 1st s (ms)", "worst offset (ms)", "drift ms/30 s",
              "longest gap (ms)", "clock back", "largest stray (ms)");
  for (auto& [name, s] : results) {
    std::printf("%-20s %-20s %-22s %-22s %-24s %-24s %-24s %-22s %-20s %-14s %-20s%s\n", name.c_str(),
                spread(s.frames, 0).c_str(), s.perTick.empty() ? "-" : spread(s.perTick, 3).c_str(),
                spread(s.cpu, 3).c_str(), spread(s.peak).c_str(), spread(s.first).c_str(),
                spread(s.worst).c_str(), spread(s.drift).c_str(), spread(s.gap, 0).c_str(),
                spread(s.stepsBack, 0).c_str(),
                s.stray.empty() ? "-" : spread(s.stray, 0).c_str(),
                s.failed ? (" (" + std::to_string(s.failed) + " failed)").c_str() : "");
  }
  bool all = true;
  std::printf("\ngoals, per round against ffmpeg in the same round:\n");
  for (auto [width, height] : sizes) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    Series& o = results[size + " MiroVale"];
    Series& p = results[size + " ffmpeg"];
    auto frameRatio = bench::ratios(o.frames, p.frames);
    auto cpuRatio = bench::ratios(o.cpu, p.cpu);
    auto peakRatio = bench::ratios(o.peak, p.peak);
    bool frames = !frameRatio.empty() && median(frameRatio) >= 1.0;
    bool cpu = !cpuRatio.empty() && median(cpuRatio) <= 0.5;
    bool peak = !peakRatio.empty() && median(peakRatio) <= 1.0;
    auto worst = magnitudes(o.worst);
    bool offset = !worst.empty() && median(worst) <= 40;
    auto drift = magnitudes(o.drift);
    bool steady = !drift.empty() && median(drift) < 5;
    // Every round: no picture shows an earlier clock than one before it, none strays past the goal.
    bool ordered = !o.stepsBack.empty() && *std::max_element(o.stepsBack.begin(), o.stepsBack.end()) == 0;
    bool timely = !o.stray.empty() && *std::max_element(o.stray.begin(), o.stray.end()) <= kStrayGoalSeconds * 1000;
    std::printf("%-9s frames %s x ffmpeg's (>= 1) %s; CPU %s x (<= 0.5) %s; peak %s x (<= 1) %s; "
                "|offset| %s ms (<= 40) %s; |drift| %s ms (< 5) %s; clock back %s (0) %s; stray %s ms (<= %.0f) %s\n",
                size.c_str(), spread(frameRatio, 3).c_str(), bench::verdict(frames),
                spread(cpuRatio, 2).c_str(), bench::verdict(cpu), spread(peakRatio, 2).c_str(),
                bench::verdict(peak), spread(worst).c_str(), bench::verdict(offset), spread(drift).c_str(),
                bench::verdict(steady), spread(o.stepsBack, 0).c_str(), bench::verdict(ordered),
                spread(o.stray, 0).c_str(), kStrayGoalSeconds * 1000, bench::verdict(timely));
    all = all && frames && cpu && peak && offset && steady && ordered && timely && o.failed == 0;
  }
  std::printf("files in %s\n", folder.c_str());
  return all ? 0 : 1;
}

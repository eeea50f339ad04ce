// A 30-second recording of a 1920×1080 Xvfb screen with moving content and a microphone tone,
// by the recorder and by ffmpeg (x11grab at 60 frames a second, scaled to the same 840×472,
// flv1 at the same bit rate, pcm_s16le from the same PulseAudio source), in one run. Each runs
// in a child process of its own, so its CPU time and peak memory are its alone.
//
// Prints, for each: frames written, CPU seconds per recorded second, peak memory, and the drift
// of sound against picture (the sound's end minus the picture's end).
// Goals: at least as many frames as ffmpeg, at most its CPU per recorded second, drift < 50 ms.

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "helper/capture/Lion.h"
#include "helper/capture/MovieMaker.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "support/MovieProbe.h"
#include "support/Programs.h"
#include "support/PulseServer.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSeconds = 30;

// Moving blocks over a full-screen window, redrawn 30 times a second, so every frame differs.
class Animation {
 public:
  explicit Animation(const std::string& display) {
    thread_ = std::thread([this, display] { run(display); });
  }
  ~Animation() {
    stopping_ = true;
    thread_.join();
  }

 private:
  void run(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return;
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0x203040);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    for (int frame = 0; !stopping_; ++frame) {
      for (int i = 0; i < 40; ++i) {
        XSetForeground(display, gc, static_cast<unsigned long>((i * 0x3a5f17 + frame * 0x010203) & 0xffffff));
        int x = (i * 173 + frame * (3 + i % 7)) % kWidth;
        int y = (i * 97 + frame * (2 + i % 5)) % kHeight;
        XFillRectangle(display, window, gc, x, y, 120 + i * 3, 80 + i * 2);
      }
      XFlush(display);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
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
int record(const std::string& path, int seconds) {
  auto platform = Platform::create(MainBundle(""));
  gIsLion = true;
  std::shared_ptr<OpenGLPixelFormat> format;
  std::shared_ptr<OpenGLContext> context;
  if (!createGLContext(*platform->openGL, format, context)) return 1;
  auto maker = MovieMaker::create(*platform, kWidth, kHeight, MovieMaker::MovieFormatFLV, 1, 44100, 16, context);
  if (!maker || !maker->start()) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto recorded = maker->stop();
  if (!recorded || std::rename(recorded->c_str(), path.c_str()) != 0) return 1;
  MovieMaker::removeTemporaryFolder(*recorded);
  std::fprintf(stderr, "ticks %llu\n", static_cast<unsigned long long>(maker->recordingTicks()));
  return 0;
}

void report(const char* who, const Run& run) {
  auto probe = test::probeMovie(run.path);
  if (!run.ok || !probe) {
    std::printf("%-10s failed (see %s.log)\n", who, run.path.c_str());
    return;
  }
  auto times = probe->times("video");
  double picture = times.empty() ? 0 : times.back() + 1.0 / 60;
  double sound = probe->end("audio");
  double firstSound = probe->times("audio").empty() ? 0 : probe->times("audio").front();
  std::printf("%-10s frames %5zu  picture %6.2f s  CPU %5.3f s/s  peak %7.1f MB  drift %+6.1f ms  (sound starts %+6.1f ms)\n",
              who, times.size(), picture, run.cpuSeconds / picture, run.peakKilobytes / 1024.0,
              (sound - picture) * 1000, (firstSound - (times.empty() ? 0 : times.front())) * 1000);
}

}  // namespace
}  // namespace mirovale

int main(int argc, char** argv) {
  using namespace mirovale;
  if (argc == 4 && std::string(argv[1]) == "record") return record(argv[2], std::atoi(argv[3]));
  // The bench's own log lines would only slow it down.
  log::setSink([](const std::string&) {});

  test::Xvfb xvfb(kWidth, kHeight);
  if (!xvfb.available()) {
    std::printf("no Xvfb: %s\n", xvfb.reason().c_str());
    return 1;
  }
  test::PulseServer pulse;
  if (!pulse.running()) {
    std::printf("no PulseAudio server: %s\n", pulse.failure().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("MIROVALE_PLATFORM");
  Animation animation(xvfb.display());
  char folderName[] = "/tmp/bench-recording-XXXXXX";
  std::string folder = mkdtemp(folderName);
  std::string self = "/proc/self/exe";
  char exe[4096] = {0};
  if (readlink(self.c_str(), exe, sizeof exe - 1) < 0) return 1;

  std::printf("recording %d s of a %dx%d screen with a tone, to 840x472 flv1 at 5242880 bit/s and pcm_s16le\n",
              kSeconds, kWidth, kHeight);
  Run ours = runChild({exe, "record", folder + "/mirovale.flv", std::to_string(kSeconds)}, folder + "/mirovale.flv");
  Run ffmpeg = runChild({"ffmpeg", "-y", "-f", "x11grab", "-framerate", "60", "-video_size",
                         std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i", xvfb.display(), "-f", "pulse",
                         "-i", "default", "-t", std::to_string(kSeconds), "-vf", "scale=840:472:flags=bicubic",
                         "-pix_fmt", "yuv420p", "-c:v", "flv", "-b:v", "5242880", "-g", "30", "-c:a", "pcm_s16le",
                         "-ar", "44100", "-ac", "1", folder + "/ffmpeg.flv"},
                        folder + "/ffmpeg.flv");
  report("MiroVale", ours);
  report("ffmpeg", ffmpeg);
  std::printf("files in %s\n", folder.c_str());
  return ours.ok && ffmpeg.ok ? 0 : 1;
}

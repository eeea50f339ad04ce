// Full-screen screenshots of a busy Xvfb screen, 1920x1080 and 3840x2160, timed from the
// request to the written file, against scrot in the same run, taking turns over several rounds:
// PNG (scrot's default), JPEG at quality 50 (scrot -q 50, the factor 0.5 of the stills), and the
// thumbnail command's work (the screen as JPEG plus its 102x76 thumbnail). Prints the median and
// spread of times, file sizes and each round's ratio to scrot.
//
//   bench_screenshot [OUTPUT-FOLDER [ROUNDS]]
//
// Goals: PNG <= 0.35x scrot's time with a file <= 1.05x its size; JPEG stills and the thumbnail
// command <= 0.5x scrot's JPEG time.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/Stats.h"
#include "helper/capture/CapturePictures.h"
#include "helper/capture/Lion.h"
#include "helper/capture/ScreenShot.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/linux/X11WindowListImage.h"
#include "platform/sim/SimOpenGL.h"
#include "platform/sim/SimScreens.h"
#include "support/TestWindow.h"
#include "support/Xvfb.h"

extern char** environ;

namespace mirovale {
namespace {

// Used when ROUNDS is not given; main rejects zero or negative counts, and a non-number becomes 0
// through atoi and is rejected too.
constexpr int kRounds = 9;

// A busy desktop: a photo-like backdrop, windows with title bars, lines of text-like strokes,
// a picture in one window and a grid of icons. Always the same picture.
// Laid out for 1920x1080 and stretched to larger screens; text keeps its size.
std::vector<std::uint8_t> busyPicture(const int kWidth, const int kHeight) {
  // Factor for stretching the 1920-wide layout: at 3840 it is 2.0, so window boxes and the photo's
  // bounds double, while glyphs, the 28-row title bars and the 48-pixel icons keep their pixel
  // sizes.
  const double scale = kWidth / 1920.0;
  // Four bytes per pixel in RGBA order, rows from the top; 1920x1080 gives 8,294,400 bytes.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
  // A fixed seed gives the same random sequence on every run, so each screen size always gets the
  // same picture.
  std::mt19937 random(2001);
  // Writes outside the screen are dropped, so boxes, glyphs and icons may overrun the edges; each
  // channel is clamped to 0..255 and alpha is always opaque.
  auto set = [&](int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
    p[3] = 255;
  };
  // Smooth value noise for the backdrop and the picture.
  const int cell = 48;
  // One random value per corner of a 48-pixel cell; the +2 per axis leaves room for the cx+1 and
  // cy+1 neighbours of the last, partial cell. At 1920x1080 that is 42 x 24 = 1008 values.
  std::vector<float> lattice((kWidth / cell + 2) * (kHeight / cell + 2));
  for (auto& v : lattice) v = std::uniform_real_distribution<float>(0, 1)(random);
  auto noise = [&](int x, int y) {
    int cx = x / cell, cy = y / cell, stride = kWidth / cell + 2;
    float fx = float(x % cell) / cell, fy = float(y % cell) / cell;
    // Smoothstep easing, f*f*(3-2f), flattens the blend at cell edges so the cell grid does not
    // show as seams.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = lattice[cy * stride + cx], b = lattice[cy * stride + cx + 1];
    float c = lattice[(cy + 1) * stride + cx], d = lattice[(cy + 1) * stride + cx + 1];
    // Bilinear blend of the four corner values; since every value is in 0..1, so is the result.
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
  };
  // In the photo the grain is doubled to a standard deviation of 6 per channel, giving pixel-level
  // detail that compresses poorly.
  std::normal_distribution<float> grain(0, 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Blue rises where the noise is low, and red gains y*0.05, which reaches 54 at the bottom
      // row of a 1080-high screen.
      float n = noise(x, y);
      set(x, y, int(40 + 120 * n + y * 0.05f), int(70 + 90 * n), int(120 + 100 * (1 - n)));
    }
  }
  // Windows.
  struct Box {
    int x, y, w, h;
  };
  // Boxes in 1920x1080 coordinates, drawn in order, so later windows cover earlier ones; the
  // second overlaps the first.
  const Box layout[] = {{80, 60, 900, 620}, {700, 300, 1000, 640}, {1300, 80, 560, 420}, {200, 700, 620, 340}};
  int index = 0;
  for (Box w : layout) {
    // w is a copy, so layout itself keeps its unscaled values for the next screen size.
    w = {int(w.x * scale), int(w.y * scale), int(w.w * scale), int(w.h * scale)};
    for (int y = w.y; y < w.y + w.h; ++y) {
      for (int x = w.x; x < w.x + w.w; ++x) {
        // The title bar darkens by 2 per row over its 28 rows, whatever the scale.
        bool title = y < w.y + 28;
        bool border = x == w.x || y == w.y || x == w.x + w.w - 1 || y == w.y + w.h - 1;
        if (border) set(x, y, 90, 90, 90);
        else if (title) set(x, y, 210 - (y - w.y) * 2, 215 - (y - w.y) * 2, 225 - (y - w.y));
        else set(x, y, 250, 250, 248);
      }
    }
    // index counts boxes in layout order, so 1 is the second window, the one holding the photo.
    if (index == 1) {
      // A photo inside the second window.
      for (int y = w.y + 60; y < w.y + int(420 * scale); ++y) {
        for (int x = w.x + int(500 * scale); x < w.x + int(960 * scale); ++x) {
          // Tripled coordinates give the photo finer detail than the backdrop; the modulo keeps
          // the noise arguments inside the screen, and with them the lattice lookups.
          float n = noise((x * 3) % kWidth, (y * 3) % kHeight);
          set(x, y, int(200 * n + grain(random) * 2), int(150 * n + 50 + grain(random) * 2),
              int(80 + 60 * n + grain(random) * 2));
        }
      }
    }
    // Lines of "text": glyph-sized strokes in dark grey.
    std::uniform_int_distribution<int> glyph(4, 9), gap(1, 3), word(2, 9), ink(0, 2);
    // Text lines every 20 rows, starting 44 rows down, below the title bar, and stopping while a
    // 12-row glyph still fits above the bottom margin.
    for (int line = w.y + 44; line + 14 < w.y + w.h - 8; line += 20) {
      int x = w.x + 14;
      // Beside the photo, which starts 500 scaled pixels in, text lines end at 480 so words stay
      // clear of it.
      int right = index == 1 && line < w.y + int(430 * scale) ? w.x + int(480 * scale) : w.x + w.w - 14;
      while (x < right - 40) {
        int letters = word(random);
        // A word starts only while 40 pixels remain and a letter while 10 remain, so a 9-wide
        // glyph still ends before the limit.
        for (int l = 0; l < letters && x < right - 10; ++l) {
          int gw = glyph(random);
          for (int gy = 0; gy < 12; ++gy) {
            for (int gx = 0; gx < gw; ++gx) {
              // Each glyph gets a diagonal pattern every fourth cell, a solid left column, and
              // random dots on its bottom row with one chance in three.
              if ((gx + gy * 3 + l) % 4 == 0 || gx == 0 || (gy == 11 && ink(random) == 0)) set(x + gx, line + gy, 40, 40, 50);
            }
          }
          x += gw + gap(random);
        }
        x += 8;
      }
    }
    ++index;
  }
  // A column of icons on the backdrop.
  std::uniform_int_distribution<int> colour(0, 255);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Each row shifts 20 pixels right, so the grid slants; y is not scaled, so even at 3840x2160
      // the icons end by row 278 (row 7 starts at 230).
      int x0 = int(1000 * scale) + col * 90 + row * 20, y0 = 20 + row * 30;
      int r = colour(random), g = colour(random), b = colour(random);
      for (int y = 0; y < 48; ++y) {
        // Red fades downward and green fades rightward within each icon.
        for (int x = 0; x < 48; ++x) set(x0 + x, y0 + y, r - y, g - x, b);
      }
    }
  }
  return rgba;
}

long fileSize(const std::string& path) {
  struct stat st;
  // -1 when the file is missing.
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Runs a tool to completion; seconds from the start to its exit, or a negative time on failure.
double runTool(const std::vector<std::string>& args) {
  // The pointers borrow from args, which outlives the spawn call.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's stdout and stderr go to /dev/null, so nothing mixes into the printed table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so process start-up counts toward scrot's time, just as the
  // MiroVale timings run from the request to the written file.
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // Searches PATH for argv[0] and hands over this process's environment, which carries the DISPLAY
  // that main sets.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A crash or a nonzero exit counts as a failure, like a failed spawn.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool writeFile(const std::string& path, const ImageData& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose is checked too, because buffered data is flushed there.
  return std::fclose(f) == 0 && ok;
}

// times holds one entry per successful round, size comes from the file left by the last round, and
// failed marks a contender that failed in any round.
struct Result {
  std::vector<double> times;  // ms
  long size = -1;
  bool failed = false;
};

}  // namespace
}  // namespace mirovale

int main(int argc, char** argv) {
  using namespace mirovale;
  using bench::median;
  using bench::spread;
  std::string out = argc > 1 ? argv[1] : "/tmp/mirovale-bench";
  int rounds = argc > 2 ? std::atoi(argv[2]) : kRounds;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: bench_screenshot [OUTPUT-FOLDER [ROUNDS]]\n");
    return 2;
  }
  // The result is not checked; if the folder is missing, the writes fail and the contenders report
  // failure.
  mkdir(out.c_str(), 0755);
  // Silences logging so it does not interleave with the table.
  log::setSink([](const std::string&) {});
  bool all = true;

  // Each screen size gets its own Xvfb server, window and platform, all torn down at the end of
  // the iteration.
  for (auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    test::Xvfb server(width, height);
    if (!server.available()) {
      std::fprintf(stderr, "cannot start Xvfb: %s\n", server.reason().c_str());
      return 1;
    }
    // The full-screen window shows the busy picture, so every contender captures the same content.
    auto window = test::TestWindow::show(server.display(), 0, 0, width, height, busyPicture(width, height));
    setenv("DISPLAY", server.display().c_str(), 1);

    auto platform = Platform::simulated(MainBundle(out));
    platform->screens = std::make_unique<SimScreens>(std::vector<Rect>{Rect{0, 0, double(width), double(height)}});
    std::string why;
    // The simulated OpenGL is dropped here and rebuilt below on the X11 window list image.
    platform->openGL.reset();
    platform->windowListImage = X11WindowListImage::create(&why, server.display());
    if (!window || !platform->windowListImage) {
      std::fprintf(stderr, "cannot reach %s: %s\n", server.display().c_str(), why.c_str());
      return 1;
    }
    platform->openGL = std::make_unique<SimOpenGL>(*platform->windowListImage);
    std::shared_ptr<OpenGLPixelFormat> format;
    std::shared_ptr<OpenGLContext> context;
    createGLContext(*platform->openGL, format, context);
    gIsLion = true;
    // One ScreenShot serves every MiroVale contender in every round; the closures below hold it by
    // reference, and it lives until the end of this iteration.
    auto shot = ScreenShot::create(*platform, context, width, height);

    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string stem = out + "/" + size;
    auto still = [&](BitmapImageFileType type, const std::string& path) {
      return [&shot, type, path] {
        auto start = std::chrono::steady_clock::now();
        // The timing covers both encoding and writing to disk.
        auto data = shot->imageDataWithFileType(type, std::nullopt);
        bool ok = data && writeFile(path, *data);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok ? seconds : -1;
      };
    };
    // The thumbnail command's work: the screen as JPEG at `path` and the thumbnail's text.
    auto thumbnail = [&](const std::string& path) {
      return [&shot, path] {
        auto start = std::chrono::steady_clock::now();
        // Success requires the status Made.
        auto print = capture::makePrintPicture(*shot, path, Size{102, 76});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return print.status == capture::PrintPicture::Made ? seconds : -1;
      };
    };
    struct Contender {
      std::string name;
      std::string path;
      std::function<double()> run;
    };
    // Each round runs the contenders in this order; -o lets scrot overwrite the previous round's
    // file.
    std::vector<Contender> contenders = {
        {"MiroVale PNG", stem + "-mirovale.png", still(BitmapImageFileType::PNG, stem + "-mirovale.png")},
        {"scrot PNG", stem + "-scrot.png", [p = stem + "-scrot.png"] { return runTool({"scrot", "-o", "-z", p}); }},
        {"MiroVale JPEG", stem + "-mirovale.jpg", still(BitmapImageFileType::JPEG, stem + "-mirovale.jpg")},
        {"MiroVale thumbnail", stem + "-mirovale_print.jpg", thumbnail(stem + "-mirovale_print.jpg")},
        {"scrot JPEG", stem + "-scrot.jpg",
         [p = stem + "-scrot.jpg"] { return runTool({"scrot", "-o", "-z", "-q", "50", p}); }},
    };
    // Keyed by name, so contender names must be distinct.
    std::map<std::string, Result> results;
    // Rounds take turns, so every contender meets the same machine state.
    for (int round = 0; round < rounds; ++round) {
      for (auto& c : contenders) {
        double t = c.run();
        // One failure marks the contender as failed, but it still runs in the later rounds.
        if (t < 0) results[c.name].failed = true;
        else results[c.name].times.push_back(t * 1000);
      }
    }
    std::printf("Full-screen %s screenshot of a busy Xvfb screen, %d rounds: median [smallest-largest]\n",
                size.c_str(), rounds);
    std::printf("%-22s %-26s %12s\n", "", "time (ms)", "size (KB)");
    for (auto& c : contenders) {
      Result& r = results[c.name];
      // Sizes are read after all rounds, so they come from the last round's files.
      r.size = fileSize(c.path);
      if (r.failed || r.times.empty()) {
        std::printf("%-22s %s\n", c.name.c_str(), "failed (missing or refused)");
        all = false;
        continue;
      }
      std::printf("%-22s %-26s %12.1f\n", c.name.c_str(), spread(r.times).c_str(), r.size / 1024.0);
    }
    auto ratio = [&](const char* a, const char* b) { return bench::ratios(results[a].times, results[b].times); };
    auto png = ratio("MiroVale PNG", "scrot PNG");
    // For example, 300 KB against scrot's 320 KB gives 0.9375.
    double pngSize = double(results["MiroVale PNG"].size) / double(results["scrot PNG"].size);
    auto jpeg = ratio("MiroVale JPEG", "scrot JPEG");
    auto thumb = ratio("MiroVale thumbnail", "scrot JPEG");
    // A median ratio of 0.30 with a size ratio of 1.02 meets the goal; an empty ratio list never
    // does.
    bool pngMet = !png.empty() && median(png) <= 0.35 && pngSize <= 1.05;
    bool jpegMet = !jpeg.empty() && median(jpeg) <= 0.5;
    bool thumbMet = !thumb.empty() && median(thumb) <= 0.5;
    std::printf("PNG vs scrot:        time %s x (<= 0.35), size %.3f x (<= 1.05)  %s\n", spread(png, 2).c_str(),
                pngSize, bench::verdict(pngMet));
    std::printf("JPEG vs scrot -q 50: time %s x (<= 0.5)  %s\n", spread(jpeg, 2).c_str(), bench::verdict(jpegMet));
    std::printf("thumbnail command vs scrot -q 50: time %s x (<= 0.5)  %s\n\n", spread(thumb, 2).c_str(),
                bench::verdict(thumbMet));
    all = all && pngMet && jpegMet && thumbMet;
  }
  std::printf("Files in %s\n", out.c_str());
  // Exit 0 only when both screen sizes met every goal and no contender failed.
  return all ? 0 : 1;
}

// Pictures added to the image library: 200 photos of 3000 x 2000 as JPEG files, each made into a
// library thumbnail and entered, by "addimage" as the movie asks for it; against vipsthumbnail
// making thumbnails of the same size and type from the same files, in the same run, rounds
// interleaved. Reports wall time, processor time and peak memory of each.
//   bench_thumbnails [PHOTOS] [ROUNDS]

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Measure.h"
#include "helper/HelperAreas.h"
#include "helper/bridge/Helper.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/LibraryArea.h"
#include "helper/library/LibraryThumbnail.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/image/BitmapImage.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimMovieView.h"
#include "support/SimPlatform.h"

using namespace mirovale;
using namespace mirovale::bench;

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A photo-like picture: smooth shapes of colour with fine grain, different for each seed, so the
// files compress like photos (about 1 to 2 MB at quality 90).
void paintPhoto(BitmapImage& image, unsigned seed) {
  std::uint32_t noise = seed * 2654435761u + 1;
  double phase = seed * 0.37;
  for (int y = 0; y < image.pixelsHigh(); ++y) {
    std::uint8_t* row = image.row(y);
    for (int x = 0; x < image.pixelsWide(); ++x) {
      noise = noise * 1664525u + 1013904223u;
      int grain = static_cast<int>(noise >> 28) - 8;
      double u = x / 300.0 + phase, v = y / 200.0 - phase;
      int r = static_cast<int>(128 + 90 * std::sin(u) * std::cos(v * 0.7)) + grain;
      int g = static_cast<int>(128 + 90 * std::sin(v + u * 0.3)) + grain;
      int b = static_cast<int>(128 + 90 * std::cos(u * 0.5 - v)) + grain;
      row[x * 4 + 0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
      row[x * 4 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
      row[x * 4 + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
      row[x * 4 + 3] = 255;
    }
  }
}

size_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int photos = argc > 1 ? std::atoi(argv[1]) : 200;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (photos <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_thumbnails [PHOTOS] [ROUNDS]\n");
    return 2;
  }
  ScriptRunner runner;
  const std::string scratch = makeScratchFolder("bench-thumbnails");
  const std::string folder = scratch + "/photos";
  const std::string vipsOut = scratch + "/vips";
  mkdir(folder.c_str(), 0755);
  mkdir(vipsOut.c_str(), 0755);
  setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  log::setSink([](const std::string&) {});

  std::printf("making %d photos of %dx%d in %s ...\n", photos, kWidth, kHeight, folder.c_str());
  std::vector<std::string> paths;
  size_t photoBytes = 0;
  {
    auto image = BitmapImage::create(kWidth, kHeight);
    for (int i = 0; i < photos; ++i) {
      paintPhoto(*image, static_cast<unsigned>(i));
      auto data = image->representationUsingType(BitmapImageFileType::JPEG, ImageProperties{0.9});
      paths.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
      if (!data || !writeFileAtomically(paths.back(), {reinterpret_cast<const char*>(data->data()), data->size()})) {
        std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
        return 1;
      }
      photoBytes += data->size();
    }
  }

  auto platform = std::make_unique<test::SimPlatform>(MainBundle(MV_APP_DIR));
  Helper helper(*platform, helperAreas());
  LibraryArea& library = *helper.area<LibraryArea>();
  auto view = std::make_shared<SimMovieView>();
  helper.setFlashView(view);
  auto& panels = platform->sim.filePanels();
  const std::string data = *xmlFolder();

  // vipsthumbnail: one run for all files, each forced to 100 x 68 and written as JPEG at quality
  // 50, as the library's thumbnail is (without its empty strips).
  std::vector<std::string> words = {"cd", quoted(vipsOut), "&&", "vipsthumbnail", "-s", "'100x68!'", "-o",
                                    quoted(vipsOut + "/%s.jpg[Q=50]")};
  for (const auto& path : paths) words.push_back(quoted(path));
  std::string vips;
  for (const auto& word : words) vips.append(word).append(" ");

  // A first pass of each reads the photos into the page cache.
  panels.answer(paths);
  library.addImage();
  runner.run(vips);

  std::vector<Measure> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d of %d\n", round + 1, rounds);
    // Each round starts from a fresh library, so every round adds the same entries.
    unlink((data + "/Category.xml").c_str());
    ours.push_back(runOurs([&] {
      panels.answer(paths);
      return library.addImage();
    }));
    theirs.push_back(runner.run(vips));
  }

  size_t entries = 0, thumbs = 0;
  if (auto library = readFile(data + "/Category.xml")) {
    for (size_t at = library->find("<Media "); at != std::string::npos; at = library->find("<Media ", at + 1)) ++entries;
  }
  for (const auto& path : paths) thumbs += pathExists(data + "/thumbs/" + lastPathComponent(path)) ? 1 : 0;
  size_t vipsThumbs = folderEntries(vipsOut).size();

  Measure o = median(ours), t = median(theirs);
  std::printf("\n%d photos of %dx%d, JPEG, %.1f MiB in all; %d rounds (median time, largest peak)\n", photos, kWidth,
              kHeight, mib(static_cast<double>(photoBytes)), rounds);
  std::printf("%-30s %9s %12s %15s %14s\n", "", "time (s)", "per photo", "processor (s)", "peak RSS (MiB)");
  std::printf("%-30s %9.2f %9.1f ms %15.2f %14.1f\n", "MiroVale addimage", o.seconds, 1000 * o.seconds / photos,
              o.cpuSeconds, o.peakMiB);
  std::printf("%-30s %9.2f %9.1f ms %15.2f %14.1f\n", "vipsthumbnail (one process)", t.seconds,
              1000 * t.seconds / photos, t.cpuSeconds, t.peakMiB);
  std::printf("MiroVale: %zu entries, %zu thumbnails of %zu bytes on average; vipsthumbnail: %zu files\n", entries,
              thumbs, thumbs ? fileSize(data + "/thumbs/photo0.jpg") : 0, vipsThumbs);
  std::printf("goal: no slower than vipsthumbnail: %s\n", o.seconds <= t.seconds ? "met" : "MISSED");
  bool complete = entries == static_cast<size_t>(photos) && thumbs == static_cast<size_t>(photos) &&
                  vipsThumbs == static_cast<size_t>(photos);
  removeTree(scratch);
  return complete ? 0 : 1;
}

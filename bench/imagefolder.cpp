// The image folder mirrored: a tree of 2,000 folders holding 20,000 pictures (and a note in each
// folder) scanned into the image-folder file, then rescanned as a refresh does; against find
// listing the same tree, in the same run, rounds interleaved. With "per-folder" also measures the
// file written once per scanned folder, as each folder's scan used to end, against once per scan.
//   bench_imagefolder [TOP FOLDERS] [SUBFOLDERS EACH] [PICTURES EACH] [ROUNDS] [per-folder]
// 100 49 19 makes 5,000 folders holding 100,000 files.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Measure.h"
#include "helper/HelperAreas.h"
#include "helper/bridge/Helper.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/LibraryArea.h"
#include "helper/library/ImageFolderMirror.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"
#include "platform/sim/SimMovieView.h"

using namespace mirovale;
using namespace mirovale::bench;

namespace {

// Empty files: the scan reads names only.
int makeTree(const std::string& root, int top, int sub, int pictures) {
  const char* extensions[] = {"jpg", "JPG", "png", "gif", "bmp"};
  int folders = 0;
  auto fill = [&](const std::string& folder) {
    mkdir(folder.c_str(), 0755);
    ++folders;
    for (int p = 0; p < pictures; ++p) {
      std::ofstream(folder + "/IMG_" + std::to_string(1000 + p) + "." + extensions[p % 5]);
    }
    std::ofstream(folder + "/notes.txt");
  };
  mkdir(root.c_str(), 0755);
  for (int t = 0; t < top; ++t) {
    std::string year = root + "/Year " + std::to_string(2000 + t);
    fill(year);
    for (int s = 0; s < sub; ++s) fill(year + "/Trip " + std::to_string(s));
  }
  return folders;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The mirror made with a fresh document, or rescanned into the stored one, writing the file as
// the mirror is told to.
bool mirror(const std::string& folder, const std::string& file, bool fresh, ImageFolderMirror::Writes writes) {
  std::unique_ptr<XmlDocument> document;
  if (fresh) {
    document = XmlDocument::create("ImageLibrary", true);
    document->root().setAttribute("location", folder);
  } else {
    document = XmlDocument::parse(readFile(file).value_or(""));
    if (!document) return false;
  }
  return ImageFolderMirror(*document, file, writes).scanNode(document->root(), folder);
}

// The most memory one run took above the program's idle size (what it held before the first
// scan), per file: memory a run freed but the allocator kept is counted for every later run.
double kibAbovePerFile(const std::vector<Measure>& runs, double idleMiB, double files) {
  double most = 0;
  for (const Measure& m : runs) most = std::max(most, m.peakMiB - idleMiB);
  return most * 1024 / files;
}

void row(const char* name, const Measure& m) {
  std::printf("%-44s %9.3f %15.3f %14.1f %12.1f\n", name, m.seconds, m.cpuSeconds, m.peakMiB, m.startMiB);
}

}  // namespace

int main(int argc, char** argv) {
  int top = argc > 1 ? std::atoi(argv[1]) : 40;
  int sub = argc > 2 ? std::atoi(argv[2]) : 49;
  int pictures = argc > 3 ? std::atoi(argv[3]) : 10;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  bool perFolder = argc > 5 && std::string(argv[5]) == "per-folder";
  if (top <= 0 || sub < 0 || pictures < 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_imagefolder [TOP FOLDERS] [SUBFOLDERS EACH] [PICTURES EACH] [ROUNDS]\n");
    return 2;
  }
  ScriptRunner runner;
  const std::string scratch = makeScratchFolder("bench-imagefolder");
  const std::string root = scratch + "/Pictures";
  setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  log::setSink([](const std::string&) {});

  std::printf("making the tree in %s ...\n", root.c_str());
  int folders = makeTree(root, top, sub, pictures);
  auto platform = Platform::simulated(MainBundle(MV_APP_DIR));
  Helper helper(*platform, helperAreas());
  LibraryArea& library = *helper.area<LibraryArea>();
  helper.setFlashView(std::make_shared<SimMovieView>());
  const std::string file = *xmlFolder() + "/MyImageCategory.xml";
  const std::string find = "find " + quoted(root) + " > /dev/null\n";

  // A first pass of each reads the tree's folders into the cache.
  runner.run(find);
  std::vector<Measure> scans, rescans, finds;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d of %d\n", round + 1, rounds);
    scans.push_back(runOurs([&] { return library.scanNewImageFolder(root, file); }));
    finds.push_back(runner.run(find));
    rescans.push_back(runOurs([&] { return library.refreshImageFolderAndSaveTo(file); }));
  }
  std::string text = readFile(file).value_or("");
  size_t bytes = text.size();

  using W = ImageFolderMirror::Writes;
  Measure perFolderScan, perFolderRescan;
  bool sameEntries = true;
  if (perFolder) {
    std::printf("the same with the file written after every folder ...\n");
    perFolderScan = runOurs([&] { return mirror(root, file, true, W::OncePerFolder); });
    perFolderRescan = runOurs([&] { return mirror(root, file, false, W::OncePerFolder); });
    sameEntries = count(readFile(file).value_or(""), "<Media ") == count(text, "<Media ");
  }

  std::printf("\n%d folders, %d pictures (and %d other files); the file holds %zu categories and %zu entries, %.1f MiB\n",
              folders, folders * pictures, folders, count(text, "<Category "), count(text, "<Media "),
              mib(static_cast<double>(bytes)));
  std::printf("%d rounds (median time, largest peak)\n", rounds);
  std::printf("%-44s %9s %15s %14s %12s\n", "", "time (s)", "processor (s)", "peak RSS (MiB)", "RSS before");
  row("MiroVale, a new folder (file written once)", median(scans));
  row("MiroVale, a refresh (file written once)", median(rescans));
  row("find, listing the tree", median(finds));
  if (perFolder) {
    row("MiroVale, a new folder, written per folder", perFolderScan);
    row("MiroVale, a refresh, written per folder", perFolderRescan);
    std::printf("written per folder: %d writes of the whole file (the last %.1f MiB) in each scan\n", folders,
                mib(static_cast<double>(bytes)));
  }
  const double files = folders * (pictures + 1.0);
  const Measure scan = median(scans), rescan = median(rescans), listing = median(finds);
  std::printf("scan / find %.2f (goal <= 3), refresh / find %.2f (goal <= 2)\n", scan.seconds / listing.seconds,
              rescan.seconds / listing.seconds);
  const double idle = scans.front().startMiB;
  std::printf("memory above the idle size (%.1f MiB) per file: scan %.2f KiB, refresh %.2f KiB (goal <= 0.5)\n", idle,
              kibAbovePerFile(scans, idle, files), kibAbovePerFile(rescans, idle, files));
  removeTree(scratch);
  return sameEntries && count(text, "<Media ") == static_cast<size_t>(folders * pictures) ? 0 : 1;
}

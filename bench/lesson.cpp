// Saving and loading a lesson with mixed media (825 MB by default), against the same work done
// by the command line in the same run, taking turns over several rounds: zip -r, openssl enc
// -des-cbc and base64 to save; head, openssl enc -d, base64 -d and unzip to load. Reports the
// median and spread of wall times, each round's ratio to the command line, and peak memory.
//   bench_lesson [MEGABYTES] [ROUNDS]
//
// Goals: load <= 0.6x the command line's time with a peak under 64 MB; save <= 0.45x.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Measure.h"
#include "bench/Stats.h"
#include "helper/HelperAreas.h"
#include "helper/bridge/Helper.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/LibraryArea.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimMovieView.h"
#include "support/SimPlatform.h"

using namespace mirovale;
using namespace mirovale::bench;

namespace {

// Fills files with bytes that compress like real media: random for pictures, sound and video,
// repetitive for texts and bitmaps.
class MediaMaker {
 public:
  explicit MediaMaker(std::uint64_t seed) : state_(seed) {}
  void file(const std::string& path, size_t bytes, bool compressible) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    size_t done = 0;
    while (done < bytes) {
      size_t n = std::min(block.size(), bytes - done);
      if (compressible) {
        // Lines are appended until the text reaches n bytes, then cut at n, so a step can end
        // mid-line; only the page number varies, which keeps the text compressible.
        std::string text;
        while (text.size() < n) text += "<note page=\"" + std::to_string(next() % 500) + "\">Fractions and decimals</note>\n";
        block.assign(text, 0, n);
      } else {
        // Only whole 8-byte words are filled; if n is not a multiple of 8, the last few bytes keep
        // what the block held before (zeros on the first step).
        for (size_t i = 0; i + 8 <= n; i += 8) {
          std::uint64_t r = next();
          std::memcpy(block.data() + i, &r, 8);
        }
      }
      // The file gets exactly `bytes` bytes in steps of at most 1 MiB, using one buffer; e.g. a
      // 1,572,864-byte sound file is one 1 MiB step and one 512 KiB step.
      out.write(block.data(), static_cast<std::streamsize>(n));
      done += n;
    }
  }

 private:
  // Shifts and xors the state, then multiplies; the same seed gives the same bytes in every run,
  // so the media are alike from run to run.
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  std::uint64_t state_;
};

// About `total` bytes of media: photos, video, sound, pictures, and some texts and bitmaps.
void makeMedia(const std::string& folder, size_t total) {
  struct Kind {
    const char* folder;
    const char* extension;
    double share;
    size_t fileBytes;
    bool compressible;
  };
  // The shares add up to 1, so the media come to about `total`. E.g. at 825 MiB, photos take 0.40,
  // which is 330 MiB, or 165 files of 2 MiB.
  const Kind kinds[] = {{"photos", "jpg", 0.40, 2 << 20, false}, {"video", "flv", 0.25, 5 << 20, false},
                        {"sound", "mp3", 0.15, 1536 << 10, false}, {"pictures", "png", 0.10, 1 << 20, false},
                        {"notes", "xml", 0.05, 512 << 10, true},   {"scans", "bmp", 0.05, 1 << 20, true}};
  // One generator serves every kind, so each file's bytes depend on all the files written before
  // it.
  MediaMaker maker(0x5eed);
  for (const Kind& kind : kinds) {
    std::string sub = joinPath(folder, kind.folder);
    mkdir(sub.c_str(), 0755);
    // Truncating to whole bytes can leave a kind a byte short of its share.
    size_t bytes = static_cast<size_t>(static_cast<double>(total) * kind.share);
    // The last file of a kind takes the remainder; e.g. video at 0.25 of 825 MiB is 206.25 MiB,
    // which is 41 files of 5 MiB and one of 1.25 MiB.
    for (int i = 0; bytes > 0; ++i) {
      size_t n = std::min(bytes, kind.fileBytes);
      maker.file(joinPath(sub, kind.folder + std::to_string(i) + "." + kind.extension), n, kind.compressible);
      bytes -= n;
    }
  }
}

// Every file below the folder with its size and a checksum of its bytes.
std::map<std::string, std::pair<size_t, std::uint64_t>> fingerprint(const std::string& folder, const std::string& prefix = "") {
  // Keys are paths relative to the starting folder, so the same files in two different places
  // compare equal.
  std::map<std::string, std::pair<size_t, std::uint64_t>> out;
  for (const auto& name : folderEntries(folder)) {
    std::string path = joinPath(folder, name);
    if (isDirectory(path)) {
      // Recurses with the prefix grown by the folder's name; folders get no entry of their own, so
      // an empty folder is not compared.
      auto inner = fingerprint(path, prefix + name + "/");
      out.insert(inner.begin(), inner.end());
      continue;
    }
    // Reads the whole file with no size limit; a file that cannot be read counts as empty.
    auto data = readRegularFile(path, std::numeric_limits<size_t>::max()).value_or("");
    std::uint64_t hash = 1469598103934665603ull;
    // Each byte is folded in by xor then multiply, so byte order counts as well as content.
    for (unsigned char c : data) hash = (hash ^ c) * 1099511628211ull;
    out[prefix + name] = {data.size(), hash};
  }
  return out;
}

size_t fileSize(const std::string& path) {
  struct stat st;
  // A missing file reports 0 bytes, so a size line prints 0.0 MiB instead of failing.
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-number gives 0, which the check below rejects.
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 825;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (megabytes == 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_lesson [MEGABYTES] [ROUNDS]\n");
    return 2;
  }
  ScriptRunner runner;
  const std::string scratch = makeScratchFolder("bench-lesson");
  const std::string out = scratch + "/out";
  mkdir(out.c_str(), 0755);
  // Code that reads XDG_CONFIG_HOME then writes its settings inside the scratch folder, which is
  // removed at the end.
  setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  log::setSink([](const std::string&) {});

  auto platform = std::make_unique<test::SimPlatform>(MainBundle(MV_APP_DIR));
  Helper helper(*platform, helperAreas());
  LibraryArea& library = *helper.area<LibraryArea>();
  auto view = std::make_shared<SimMovieView>();
  helper.setFlashView(view);
  auto& panels = platform->sim.filePanels();
  // The media are made here, and the check after the rounds expects our loads to have put them
  // back here unchanged.
  const std::string media = *tempLocation();

  std::printf("making %zu MB of media in %s ...\n", megabytes, media.c_str());
  // Megabytes to bytes: 825 becomes 865,075,200.
  makeMedia(media, megabytes << 20);
  // Taken once, before any save, as the reference for every later comparison.
  const auto original = fingerprint(media);
  std::string xml = "<lesson title=\"Benchmark\">";
  for (int i = 0; i < 500; ++i) xml += "<page id=\"" + std::to_string(i) + "\"><text>Fractions, page " + std::to_string(i) + "</text></page>";
  xml += "</lesson>";
  std::ofstream(out + "/lesson.xml") << xml;

  const std::string key = MV_GUARD_KEY_HEX;
  // -a -A writes the cipher text as one base64 line, which the load script reads back with head -n
  // 1.
  const std::string enc = "openssl enc -des-cbc -provider legacy -provider default -K " + key + " -iv " + key + " -a -A";
  // The command-line file is the cipher line, CRLF, the zip archive as one base64 line, then CRLF.
  const std::string cliSave = "cd " + quoted(media) + "\n"
                              "rm -f " + quoted(out + "/archive.zip") + "\n"
                              "zip -q -r " + quoted(out + "/archive.zip") + " .\n"
                              "cd " + quoted(out) + "\n" +
                              enc + " -in lesson.xml -out cipher.txt\n"
                              "base64 -w 0 archive.zip > archive.b64\n"
                              "printf '\\r\\n' > crlf\n"
                              "cat cipher.txt crlf archive.b64 crlf > cli.mrz\n";
  // Splits at the first line: tr strips that line's CR before decrypting, and base64 -d -i skips
  // the CR and LF left at the end of the rest.
  const std::string cliLoad = "cd " + quoted(out) + "\n"
                              "head -n 1 cli.mrz | tr -d '\\r' > cipher-in.txt\n" +
                              enc + " -d -in cipher-in.txt -out lesson-in.xml\n"
                              "tail -n +2 cli.mrz | base64 -d -i > archive-in.zip\n"
                              "rm -rf media && mkdir media && cd media && unzip -q ../archive-in.zip\n";

  std::vector<Measure> ourSave, ourLoad, cliSaves, cliLoads;
  const std::string ours = out + "/ours.mrz";
  // Each round alternates our save, the command line's save, our load and its load, so changes in
  // the machine's state over the run fall on both sides.
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d of %d\n", round + 1, rounds);
    ourSave.push_back(runOurs([&] {
      // Each round replaces the lesson the round before saved, as a teacher who agrees to.
      panels.answer(ours, true);
      return library.saveXMLDialog(xml);
    }));
    cliSaves.push_back(runner.run(cliSave));
    ourLoad.push_back(runOurs([&] { return library.loadXML(ours); }));
    cliLoads.push_back(runner.run(cliLoad));
  }

  const double ourLessonMiB = mib(static_cast<double>(fileSize(ours)));
  // Our last load (into the media folder) and the command line's last unzip (into out/media) must
  // both match the reference.
  bool sameMedia = fingerprint(media) == original && fingerprint(out + "/media") == original;
  // The two are one format: each side reads what the other wrote.
  view->takeEvents();
  bool crossOurs = library.loadXML(out + "/cli.mrz") && fingerprint(media) == original && !view->takeEvents().empty();
  // Our file takes the name the load script reads, so running that script loads ours.
  std::rename(ours.c_str(), (out + "/cli.mrz").c_str());
  // The comma operator drops the script's Measure; only the fingerprint decides.
  bool crossCli = (runner.run(cliLoad), fingerprint(out + "/media") == original);

  const double archiveMiB = mib(static_cast<double>(fileSize(out + "/archive.zip")));
  const double lessonMiB = mib(static_cast<double>(fileSize(out + "/cli.mrz")));
  Measure os = median(ourSave), cs = median(cliSaves), ol = median(ourLoad), cl = median(cliLoads);
  auto seconds = [](const std::vector<Measure>& runs) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.seconds);
    return v;
  };
  // Both lists are passed in round order, so each side's times line up round by round.
  auto saveRatio = bench::ratios(seconds(ourSave), seconds(cliSaves));
  auto loadRatio = bench::ratios(seconds(ourLoad), seconds(cliLoads));
  std::printf("\nmedia %.1f MiB in %zu files; %d rounds: median [smallest-largest], largest peak\n",
              mib(static_cast<double>(megabytes << 20)), original.size(), rounds);
  std::printf("lesson file: MiroVale %.1f MiB, command line %.1f MiB (its zip archive %.1f MiB)\n", ourLessonMiB,
              lessonMiB, archiveMiB);
  std::printf("%-6s %-14s %-22s %15s %15s\n", "", "", "time (s)", "peak RSS (MiB)", "RSS before");
  std::printf("%-6s %-14s %-22s %15.1f %15.1f\n", "save", "MiroVale", bench::spread(seconds(ourSave), 2).c_str(),
              os.peakMiB, os.startMiB);
  std::printf("%-6s %-14s %-22s %15.1f\n", "", "command line", bench::spread(seconds(cliSaves), 2).c_str(),
              cs.peakMiB);
  std::printf("%-6s %-14s %-22s %15.1f %15.1f\n", "load", "MiroVale", bench::spread(seconds(ourLoad), 2).c_str(),
              ol.peakMiB, ol.startMiB);
  std::printf("%-6s %-14s %-22s %15.1f\n", "", "command line", bench::spread(seconds(cliLoads), 2).c_str(),
              cl.peakMiB);
  std::printf("(command line: the largest peak of its commands, zip, openssl, base64, unzip ...)\n");
  // An empty ratio list counts as not met.
  bool saveMet = !saveRatio.empty() && bench::median(saveRatio) <= 0.45;
  bool loadMet = !loadRatio.empty() && bench::median(loadRatio) <= 0.6;
  // Only our load's peak is held to the limit, in MiB.
  bool peakMet = ol.peakMiB <= 64;
  std::printf("\nsave: %s x the command line's time (<= 0.45)  %s\n", bench::spread(saveRatio, 2).c_str(),
              bench::verdict(saveMet));
  std::printf("load: %s x the command line's time (<= 0.6)  %s; peak %.1f MiB (<= 64)  %s\n",
              bench::spread(loadRatio, 2).c_str(), bench::verdict(loadMet), ol.peakMiB, bench::verdict(peakMet));
  std::printf("media restored exactly: %s; each side reads the other's file: %s\n", sameMedia ? "yes" : "NO",
              crossOurs && crossCli ? "yes" : "NO");
  removeTree(scratch);
  // The exit status rests only on the media and cross-reading checks; the time and memory goals
  // are printed but don't change it.
  return sameMedia && crossOurs && crossCli ? 0 : 1;
}

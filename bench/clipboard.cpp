// A 3840×2160 screenshot copied and pasted through the X clipboard of a private Xvfb, by our
// pasteboard and by xclip, rounds interleaved in one run. Three ways:
//
//   TIFF copied and pasted   one program copies the picture as TIFF (the form the clipboard
//                            commands copy), another pastes it: two pasteboards of ours against
//                            xclip -i and xclip -o
//   PNG pasted from a copy   the picture copied, xclip -o pastes it as PNG: ours copies the TIFF
//                            and makes the PNG, xclip copies the PNG file
//   PNG pasted 1 s after     the same, with a second between copy and paste; the paste is timed
//   PNG pasted               xclip copies the PNG file; our pasteboard pastes it, against xclip -o
//   PNG kept and pasted      the picture copied as the PNG it came as (the form the clipboard
//                            commands keep a copied PNG in), xclip -o pastes it as PNG
//   10 MB text copied        the text copied, xclip -o pastes it: against xclip -i and xclip -o
//   10 MB text pasted        xclip copies the text; our pasteboard pastes it, against xclip -o
//
// Then the same through the main program as a teacher uses it, driven over its movie lines on
// the display (its pasteboard the X clipboard): "clipboardsetdata" copies a 9.9 MB text (a movie value holds at most 10,000,000 bytes) or the 4K
// PNG and xclip -o pastes it, against xclip -i and xclip -o; xclip copies them and
// "clipboardgetdata" pastes them into the movie (the text as its drop line, the picture as a
// file in the media folder), against xclip -o.
//
// `bench_clipboard PICTURE.png` makes the program's rows copy and paste that PNG instead (a
// photo, say, which compresses far less than a screen).
//
// Each time runs from the start of the copy (or paste) to the last byte pasted; a copy by xclip
// counts until it holds the clipboard, one by the program from the moment its movie line is sent
// (made beforehand, as the movie has it ready). Prints the medians and their ratios (ours / xclip), the
// median of each round's own ratio, and for every transfer of ours the memory it took: the
// largest peak above the resident memory at its start (in this process for the pasteboard's
// rounds, in the program for its rounds), as a multiple of the data's size, and the most the
// resident memory stayed above its start once the transfer had ended.

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Stats.h"
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"
#include "platform/image/BitmapImage.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/Programs.h"
#include "support/RunningProgram.h"
#include "helper/movie/LineMovieView.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

namespace mirovale {
namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A desktop at 4K: a gradient backdrop, windows with title bars and rows of text-like strokes,
// and a photo-like block of noise in one of them. Always the same picture.
std::unique_ptr<BitmapImage> screenshot() {
  auto image = BitmapImage::create(kWidth, kHeight);
  std::mt19937 random(2160);
  std::uniform_int_distribution<int> grain(0, 255);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = image->row(y);
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = row + x * 4;
      p[0] = static_cast<std::uint8_t>(30 + y / 20);
      p[1] = static_cast<std::uint8_t>(60 + x / 40);
      p[2] = 140;
      p[3] = 255;
      bool window = (x > 200 && x < 1900 && y > 150 && y < 1400) || (x > 1700 && x < 3600 && y > 700 && y < 2000);
      if (!window) continue;
      bool title = (y > 150 && y < 200 && x < 1900) || (y > 700 && y < 750 && x > 1900);
      bool photo = x > 2400 && x < 3400 && y > 900 && y < 1700;
      bool text = (y / 4) % 6 < 3 && ((x * 7 + y) / 5) % 9 < 5;
      std::uint8_t v = title ? 200 : photo ? static_cast<std::uint8_t>(grain(random)) : text ? 40 : 248;
      p[0] = p[1] = v;
      p[2] = photo ? static_cast<std::uint8_t>(v / 2 + 60) : v;
    }
  }
  return image;
}

std::string bytesOf(const std::optional<ImageData>& data) { return data ? std::string(data->begin(), data->end()) : ""; }

// xclip copies the file under the target; seconds until it holds the clipboard. The copy is
// ended with the object.
struct XclipFileCopy {
  pid_t pid = -1;
  ~XclipFileCopy() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  double start(const std::string& target, const std::string& file) {
    unsigned long before = test::clipboardOwner();
    auto t0 = Clock::now();
    pid = test::startProgram({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file});
    if (pid < 0 || test::waitForNewClipboardOwner(before) == 0) return -1;
    return secondsSince(t0);
  }
};

// xclip pastes the target; seconds, and the size pasted (-1 when nothing came).
double xclipPastes(const std::string& target, long* size) {
  auto t0 = Clock::now();
  auto data = test::runProgram({"xclip", "-selection", "clipboard", "-o", "-t", target});
  double seconds = secondsSince(t0);
  *size = data ? static_cast<long>(data->size()) : -1;
  return seconds;
}

// A figure of a process's /proc status in KiB ("VmRSS:", "VmHWM:").
long statusKiB(const std::string& pid, const char* field) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

// The memory one transfer took in a process: watched from start() to end(), and after() once the
// transfer is over (the process may give back what it freed a moment later).
struct MemoryWatch {
  std::string pid = "self";
  long startKiB = 0;
  void start() {
    std::ofstream("/proc/" + pid + "/clear_refs") << "5";  // the peak starts again from now
    startKiB = statusKiB(pid, "VmRSS:");
  }
  double peakAboveStartMB() const { return (statusKiB(pid, "VmHWM:") - startKiB) / 1024.0; }
  double residentAboveStartMB() const { return (statusKiB(pid, "VmRSS:") - startKiB) / 1024.0; }
};

// A step that must work; which one did not is told.
bool need(bool done, int line) {
  if (!done) std::fprintf(stderr, "the step at bench/clipboard.cpp:%d failed\n", line);
  return done;
}

struct Row {
  explicit Row(const char* n) : name(n) {}
  const char* name;
  std::vector<double> ours, xclip;
  double dataMB = 0;
  std::vector<double> peakMB, keptMB;  // of ours, per round
};

void measureMemory(Row& row, const MemoryWatch& watch, double dataBytes) {
  row.dataMB = dataBytes / (1024.0 * 1024.0);
  row.peakMB.push_back(watch.peakAboveStartMB());
  // What stays once the transfer is over: looked at after a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  row.keptMB.push_back(watch.residentAboveStartMB());
}

void print(const Row& row) {
  double o = median(row.ours), x = median(row.xclip);
  std::printf("%-30s  ours %7.3f s   xclip %7.3f s   ratio %.2f  (per round %s)\n", row.name, o, x, o / x,
              bench::spread(bench::ratios(row.ours, row.xclip), 2).c_str());
  if (row.peakMB.empty()) return;
  double peak = *std::max_element(row.peakMB.begin(), row.peakMB.end());
  double kept = *std::max_element(row.keptMB.begin(), row.keptMB.end());
  std::printf("%-30s  peak +%.1f MB = %.2fx the %.1f MB data (<= 3: %s), after +%.1f MB (<= 20: %s)\n", "",
              peak, peak / row.dataMB, row.dataMB, bench::verdict(peak <= 3 * row.dataMB), kept,
              bench::verdict(kept <= 20));
}

// The main program on the display, its pasteboard the X clipboard, played over its movie lines.
class Program {
 public:
  explicit Program(const std::string& folder)
      : program_({},
                 {{"XDG_CONFIG_HOME", folder + "/config"},
                  {"HOME", folder},
                  {"TMPDIR", folder},
                  {"MIROVALE_SIMULATE", "alerts,file panels,workspace"}},
                 folder) {
    mkdir((folder + "/config").c_str(), 0700);
    auto end = Clock::now() + std::chrono::seconds(60);
    while (program_.log().find("Loading movie") == std::string::npos && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ready_ = program_.log().find("Loading movie") != std::string::npos;
    memory.pid = std::to_string(program_.pid());
  }
  ~Program() {
    program_.closeInput();
    program_.wait(30);
  }
  bool ready() const { return ready_; }

  // The line of "clipboardsetdata" of a text and a picture (nothing: "null"), as the movie has
  // it ready when it copies: made before the copy is timed.
  static std::string copyLine(const std::string& text, const std::string& picture) {
    // As a movie event, whose value is XML text: the text's line breaks travel as "&#10;".
    return "<bramtel><flashplayer version=\"2.0\"><event name=\"clipboardsetdata\"><Value>" +
           (text.empty() ? "null" : oneLine(escapeXmlText(text))) + "!}-{!" +
           (picture.empty() ? "null" : base64::encode(picture)) + "!}-{!null</Value></event></flashplayer></bramtel>\n";
  }
  // Sends a copy line; seconds until the program holds the clipboard.
  double copies(const std::string& line) {
    unsigned long before = test::clipboardOwner();
    auto t0 = Clock::now();
    program_.write(line);
    if (test::waitForNewClipboardOwner(before) == 0) return -1;
    return secondsSince(t0);
  }
  // "clipboardgetdata"; seconds until the movie has its drop line, which is at least that long.
  double pastes(std::size_t lineBytes) {
    std::size_t before = program_.outputSize();
    auto t0 = Clock::now();
    program_.write("clipboardgetdata\n");
    auto end = t0 + std::chrono::seconds(30);
    while (Clock::now() < end) {
      if (program_.outputSize() >= before + lineBytes && endsWithDropLine(before)) return secondsSince(t0);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
  }
  // Whether the output from `from` on ends with a whole line naming "dataDrop": read in pieces
  // into one buffer, so that looking costs the bench no copy of the megabytes (an xclip paste's
  // time has none either).
  bool endsWithDropLine(std::size_t from) const {
    std::ifstream out(program_.outputPath(), std::ios::binary);
    out.seekg(static_cast<std::streamoff>(from));
    static std::string piece(std::size_t{64} << 10, '\0');
    std::string lastLine;  // the start of the last line (enough to find the event's name)
    bool lineEnded = false, lastEnded = false;
    while (out.read(piece.data(), static_cast<std::streamsize>(piece.size())) || out.gcount() > 0) {
      std::string_view read(piece.data(), static_cast<std::size_t>(out.gcount()));
      for (std::size_t at = 0; at < read.size();) {
        std::size_t newline = read.find('\n', at);
        std::string_view part = read.substr(at, newline == std::string_view::npos ? read.npos : newline - at);
        if (lineEnded) lastLine.clear();
        if (lastLine.size() < 200) lastLine.append(part.substr(0, 200 - lastLine.size()));
        lineEnded = newline != std::string_view::npos;
        at = lineEnded ? newline + 1 : read.size();
      }
      lastEnded = lineEnded;
    }
    return lastEnded && lastLine.find("dataDrop") != std::string::npos;
  }
  std::string lastLine() const {
    std::string out = program_.output();
    std::size_t start = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    return out.substr(start == std::string::npos ? 0 : start + 1);
  }

  std::string log() const { return program_.log(); }

  MemoryWatch memory;

 private:
  test::RunningProgram program_;
  bool ready_ = false;
};

int run(const std::string& programPictureFile) {
  log::setSink([](const std::string&) {});
  if (!test::haveProgram("xclip")) {
    std::fprintf(stderr, "xclip is not installed\n");
    return 1;
  }
  test::Xvfb server;
  if (!server.available()) {
    std::fprintf(stderr, "%s\n", server.reason().c_str());
    return 1;
  }
  test::DisplayEnvironment environment(server.display());
  std::string folder = "/tmp/mirovale-bench-clipboard-" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);

  auto picture = screenshot();
  std::string png = bytesOf(picture->representationUsingType(BitmapImageFileType::PNG, {}));
  std::string tiff = bytesOf(picture->representationUsingType(BitmapImageFileType::TIFF, {}));
  std::string pngFile = folder + "/screenshot.png";
  std::ofstream(pngFile, std::ios::binary) << png;
  std::printf("%dx%d screenshot: PNG %.1f MB, TIFF %.1f MB; %d rounds, medians\n", kWidth, kHeight, png.size() / 1e6,
              tiff.size() / 1e6, kRounds);

  auto copier = X11Pasteboard::create(nullptr);
  auto paster = X11Pasteboard::create(nullptr);
  if (!copier || !paster) {
    std::fprintf(stderr, "no pasteboard on %s\n", server.display().c_str());
    return 1;
  }
  std::string tiffFile = folder + "/screenshot.tiff";
  std::ofstream(tiffFile, std::ios::binary) << tiff;
  Row both{"TIFF copied and pasted"}, theyPaste{"PNG pasted from a copy"},
      wePaste{"PNG pasted"}, theyPasteLater{"PNG pasted 1 s after copy"},
      pngKept{"PNG kept and pasted"}, textCopied{"10 MB text copied"},
      textPasted{"10 MB text pasted"};
  std::string text;
  for (int i = 0; text.size() < (10u << 20); ++i) text += "Zeile " + std::to_string(i) + ": Grüße aus dem Unterricht\n";
  std::string textFile = folder + "/text.txt";
  std::ofstream(textFile, std::ios::binary) << text;
  // The program takes a movie value of at most 10,000,000 bytes (its XML parser's bound for one
  // text): its text is cut at the last line that fits, with room for the record's other parts.
  std::string programText = text.substr(0, text.rfind('\n', 9900000) + 1);
  std::string programTextFile = folder + "/program-text.txt";
  std::ofstream(programTextFile, std::ios::binary) << programText;
  // The program's rows copy and paste the screenshot's PNG, or the PNG file named.
  std::string programPng = png, programPngFile = pngFile;
  if (!programPictureFile.empty()) {
    auto bytes = readFile(programPictureFile);
    if (!bytes || !isPngFile(*bytes)) {
      std::fprintf(stderr, "%s is no PNG file\n", programPictureFile.c_str());
      return 1;
    }
    programPng = std::move(*bytes);
    programPngFile = programPictureFile;
    std::printf("the program's rows: %s, %.1f MB\n", programPictureFile.c_str(), programPng.size() / 1e6);
  }
  std::string textCopyLine = Program::copyLine(programText, ""), pngCopyLine = Program::copyLine("", programPng);
  Row appTextCopied{"program: 9.9 MB text copied"}, appPngCopied{"program: PNG copied"},
      appTextPasted{"program: 9.9 MB text pasted"}, appPngPasted{"program: PNG pasted"};
  auto running = std::make_unique<Program>(folder);
  Program& program = *running;
  if (!program.ready()) {
    std::fprintf(stderr, "the main program did not start\n");
    return 1;
  }
  bool ok = true;
  long size = 0;
  // The copier copies the data as one type, or empties the clipboard of its copy.
  auto copies = [&](const std::string& type, const std::string& data) {
    return copier->declareTypes({type}) && copier->setData(type, data) && copier->offerCopy();
  };
  auto emptied = [&] { return copier->declareTypes({}) && copier->offerCopy(); };
  for (int round = 0; round < kRounds && ok; ++round) {
    // One program copies the TIFF, another pastes it.
    MemoryWatch memory;
    memory.start();
    auto t0 = Clock::now();
    ok &= need(copies(Pasteboard::kTIFFType, tiff), __LINE__);
    {
      auto pasted = paster->dataForType(Pasteboard::kTIFFType);
      both.ours.push_back(secondsSince(t0));
      ok &= need(pasted && pasted->size() == tiff.size(), __LINE__);
    }
    // What stays is the copy held for the clipboard: the copier lets it go first.
    ok &= need(emptied(), __LINE__);
    measureMemory(both, memory, tiff.size());
    {
      XclipFileCopy copy;
      double copying = copy.start("image/tiff", tiffFile);
      both.xclip.push_back(copying + xclipPastes("image/tiff", &size));
      ok &= need(copying >= 0 && size == static_cast<long>(tiff.size()), __LINE__);
    }

    // The picture copied (by us as TIFF, by xclip as the PNG file), xclip pastes PNG.
    t0 = Clock::now();
    ok &= need(copies(Pasteboard::kTIFFType, tiff), __LINE__);
    xclipPastes("image/png", &size);
    theyPaste.ours.push_back(secondsSince(t0));
    ok &= need(size > 0, __LINE__);
    // The same, but the paste comes a second after the copy (only the paste is timed).
    ok &= need(copies(Pasteboard::kTIFFType, tiff), __LINE__);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    theyPasteLater.ours.push_back(xclipPastes("image/png", &size));
    ok &= need(size > 0, __LINE__);
    {
      XclipFileCopy copy;
      ok &= need(copy.start("image/png", pngFile) >= 0, __LINE__);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      theyPasteLater.xclip.push_back(xclipPastes("image/png", &size));
    }
    {
      XclipFileCopy copy;
      double copying = copy.start("image/png", pngFile);
      theyPaste.xclip.push_back(copying + xclipPastes("image/png", &size));
      ok &= need(copying >= 0 && size == static_cast<long>(png.size()), __LINE__);

      // xclip holds the PNG: we paste it, then xclip does.
      t0 = Clock::now();
      auto ours = paster->dataForType(Pasteboard::kTIFFType);
      wePaste.ours.push_back(secondsSince(t0));
      ok &= need(ours && ours->size() == png.size(), __LINE__);
      wePaste.xclip.push_back(xclipPastes("image/png", &size));
      ok &= need(size == static_cast<long>(png.size()), __LINE__);
    }

    // The PNG kept as it came; xclip pastes PNG (xclip's time is that of "PNG pasted from a copy").
    t0 = Clock::now();
    ok &= need(copies(Pasteboard::kTIFFType, png), __LINE__);
    xclipPastes("image/png", &size);
    pngKept.ours.push_back(secondsSince(t0));
    pngKept.xclip.push_back(theyPaste.xclip.back());
    ok &= need(size == static_cast<long>(png.size()), __LINE__);

    // Text copied, xclip pastes it; xclip copies it, we paste it.
    memory.start();
    t0 = Clock::now();
    ok &= need(copies(Pasteboard::kStringType, text), __LINE__);
    xclipPastes("UTF8_STRING", &size);
    textCopied.ours.push_back(secondsSince(t0));
    ok &= need(size == static_cast<long>(text.size()) && emptied(), __LINE__);
    measureMemory(textCopied, memory, text.size());
    {
      XclipFileCopy copy;
      double copying = copy.start("UTF8_STRING", textFile);
      textCopied.xclip.push_back(copying + xclipPastes("UTF8_STRING", &size));
      ok &= need(copying >= 0 && size == static_cast<long>(text.size()), __LINE__);
      memory.start();
      t0 = Clock::now();
      {
        auto ours = paster->stringForType(Pasteboard::kStringType);
        textPasted.ours.push_back(secondsSince(t0));
        ok &= need(ours && ours->size() == text.size(), __LINE__);
      }
      measureMemory(textPasted, memory, text.size());
      textPasted.xclip.push_back(xclipPastes("UTF8_STRING", &size));
    }

    // The same through the main program: it copies the text, xclip pastes it.
    double copyingThem;
    {
      XclipFileCopy copy;
      copyingThem = copy.start("UTF8_STRING", programTextFile);
      appTextCopied.xclip.push_back(copyingThem + xclipPastes("UTF8_STRING", &size));
      ok &= need(copyingThem >= 0 && size == static_cast<long>(programText.size()), __LINE__);
    }
    program.memory.start();
    t0 = Clock::now();
    double copying = program.copies(textCopyLine);
    do {
      xclipPastes("UTF8_STRING", &size);  // a paste before the text is set gets nothing: again
    } while (copying >= 0 && size != static_cast<long>(programText.size()) && secondsSince(t0) < 30);
    appTextCopied.ours.push_back(secondsSince(t0));
    ok &= need(copying >= 0 && size == static_cast<long>(programText.size()), __LINE__);
    measureMemory(appTextCopied, program.memory, programText.size());
    // It copies the PNG, xclip pastes it; against xclip copying the file (which also leaves the
    // clipboard to nobody, so that the program's copy is seen taking it).
    {
      XclipFileCopy copy;
      copyingThem = copy.start("image/png", programPngFile);
      appPngCopied.xclip.push_back(copyingThem + xclipPastes("image/png", &size));
      ok &= need(copyingThem >= 0 && size == static_cast<long>(programPng.size()), __LINE__);
    }
    program.memory.start();
    t0 = Clock::now();
    copying = program.copies(pngCopyLine);
    do {
      xclipPastes("image/png", &size);
    } while (copying >= 0 && size != static_cast<long>(programPng.size()) && secondsSince(t0) < 30);
    appPngCopied.ours.push_back(secondsSince(t0));
    ok &= need(copying >= 0 && size == static_cast<long>(programPng.size()), __LINE__);
    measureMemory(appPngCopied, program.memory, programPng.size());
    {
      // xclip copies the text, the program pastes it into the movie.
      XclipFileCopy copy;
      ok &= need(copy.start("UTF8_STRING", programTextFile) >= 0, __LINE__);
      program.memory.start();
      double pasting = program.pastes(programText.size());
      appTextPasted.ours.push_back(pasting);
      ok &= need(pasting >= 0, __LINE__);
      measureMemory(appTextPasted, program.memory, programText.size());
      appTextPasted.xclip.push_back(xclipPastes("UTF8_STRING", &size));
    }
    {
      // xclip copies the PNG, the program pastes it as a picture file of the movie's.
      XclipFileCopy copy;
      ok &= need(copy.start("image/png", programPngFile) >= 0, __LINE__);
      program.memory.start();
      double pasting = program.pastes(20);
      appPngPasted.ours.push_back(pasting);
      ok &= need(pasting >= 0, __LINE__);
      measureMemory(appPngPasted, program.memory, programPng.size());
      appPngPasted.xclip.push_back(xclipPastes("image/png", &size));
    }
  }
  if (!ok) {
    std::istringstream log(program.log());
    std::fprintf(stderr, "the program's log, lines cut:\n");
    for (std::string line; std::getline(log, line);) std::fprintf(stderr, "%.200s\n", line.c_str());
  }
  running.reset();
  removeTree(folder);
  if (!ok) {
    std::fprintf(stderr, "a copy or paste failed\n");
    return 1;
  }
  print(both);
  print(theyPaste);
  print(theyPasteLater);
  print(wePaste);
  print(pngKept);
  print(textCopied);
  print(textPasted);
  print(appTextCopied);
  print(appPngCopied);
  print(appTextPasted);
  print(appPngPasted);
  return 0;
}

}  // namespace
}  // namespace mirovale

int main(int argc, char** argv) { return mirovale::run(argc > 1 ? argv[1] : ""); }

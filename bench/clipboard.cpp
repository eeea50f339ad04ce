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
// Each time runs from the start of the copy (or paste) to the last byte pasted; a copy by xclip
// counts until it holds the clipboard. Prints the medians and their ratios (ours / xclip).

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/image/BitmapImage.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/Programs.h"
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

struct Row {
  const char* name;
  std::vector<double> ours, xclip;
};

void print(const Row& row) {
  double o = median(row.ours), x = median(row.xclip);
  std::printf("%-26s  ours %7.3f s   xclip %7.3f s   ratio %.2f\n", row.name, o, x, o / x);
}

int run() {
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
  Row both{"TIFF copied and pasted", {}, {}}, theyPaste{"PNG pasted from a copy", {}, {}},
      wePaste{"PNG pasted", {}, {}}, theyPasteLater{"PNG pasted 1 s after copy", {}, {}},
      pngKept{"PNG kept and pasted", {}, {}}, textCopied{"10 MB text copied", {}, {}},
      textPasted{"10 MB text pasted", {}, {}};
  std::string text;
  for (int i = 0; text.size() < (10u << 20); ++i) text += "Zeile " + std::to_string(i) + ": Grüße aus dem Unterricht\n";
  std::string textFile = folder + "/text.txt";
  std::ofstream(textFile, std::ios::binary) << text;
  bool ok = true;
  long size = 0;
  for (int round = 0; round < kRounds && ok; ++round) {
    // One program copies the TIFF, another pastes it.
    auto t0 = Clock::now();
    ok &= copier->declareTypes({Pasteboard::kTIFFType}) && copier->setData(Pasteboard::kTIFFType, tiff);
    auto pasted = paster->dataForType(Pasteboard::kTIFFType);
    both.ours.push_back(secondsSince(t0));
    ok &= pasted && pasted->size() == tiff.size();
    {
      XclipFileCopy copy;
      double copying = copy.start("image/tiff", tiffFile);
      both.xclip.push_back(copying + xclipPastes("image/tiff", &size));
      ok &= copying >= 0 && size == static_cast<long>(tiff.size());
    }

    // The picture copied (by us as TIFF, by xclip as the PNG file), xclip pastes PNG.
    t0 = Clock::now();
    ok &= copier->declareTypes({Pasteboard::kTIFFType}) && copier->setData(Pasteboard::kTIFFType, tiff);
    xclipPastes("image/png", &size);
    theyPaste.ours.push_back(secondsSince(t0));
    ok &= size > 0;
    // The same, but the paste comes a second after the copy (only the paste is timed).
    ok &= copier->declareTypes({Pasteboard::kTIFFType}) && copier->setData(Pasteboard::kTIFFType, tiff);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    theyPasteLater.ours.push_back(xclipPastes("image/png", &size));
    ok &= size > 0;
    {
      XclipFileCopy copy;
      ok &= copy.start("image/png", pngFile) >= 0;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      theyPasteLater.xclip.push_back(xclipPastes("image/png", &size));
    }
    {
      XclipFileCopy copy;
      double copying = copy.start("image/png", pngFile);
      theyPaste.xclip.push_back(copying + xclipPastes("image/png", &size));
      ok &= copying >= 0 && size == static_cast<long>(png.size());

      // xclip holds the PNG: we paste it, then xclip does.
      t0 = Clock::now();
      auto ours = paster->dataForType(Pasteboard::kTIFFType);
      wePaste.ours.push_back(secondsSince(t0));
      ok &= ours && ours->size() == png.size();
      wePaste.xclip.push_back(xclipPastes("image/png", &size));
      ok &= size == static_cast<long>(png.size());
    }

    // The PNG kept as it came; xclip pastes PNG (xclip's time is that of "PNG pasted from a copy").
    t0 = Clock::now();
    ok &= copier->declareTypes({Pasteboard::kTIFFType}) && copier->setData(Pasteboard::kTIFFType, png);
    xclipPastes("image/png", &size);
    pngKept.ours.push_back(secondsSince(t0));
    pngKept.xclip.push_back(theyPaste.xclip.back());
    ok &= size == static_cast<long>(png.size());

    // Text copied, xclip pastes it; xclip copies it, we paste it.
    t0 = Clock::now();
    ok &= copier->declareTypes({Pasteboard::kStringType}) && copier->setString(Pasteboard::kStringType, text);
    xclipPastes("UTF8_STRING", &size);
    textCopied.ours.push_back(secondsSince(t0));
    ok &= size == static_cast<long>(text.size());
    {
      XclipFileCopy copy;
      double copying = copy.start("UTF8_STRING", textFile);
      textCopied.xclip.push_back(copying + xclipPastes("UTF8_STRING", &size));
      ok &= copying >= 0 && size == static_cast<long>(text.size());
      t0 = Clock::now();
      auto ours = paster->stringForType(Pasteboard::kStringType);
      textPasted.ours.push_back(secondsSince(t0));
      ok &= ours && ours->size() == text.size();
      textPasted.xclip.push_back(xclipPastes("UTF8_STRING", &size));
    }
  }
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
  return 0;
}

}  // namespace
}  // namespace mirovale

int main() { return mirovale::run(); }

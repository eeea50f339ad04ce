#pragma once
// The dispatcher on the simulated platform, for the capture commands: the synthetic 1440 × 900
// screen, scripted file panels, and readers of the pictures and texts the commands leave.

#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/image/BitmapImage.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimOpenGL.h"
#include "platform/sim/SimWindowListImage.h"
#include "support/DispatcherFixture.h"

namespace mirovale::test {

class CaptureTest : public DispatcherTest {
 protected:
  SimFilePanels& panels() { return platform->sim.filePanels(); }
  SimApplication& app() { return platform->sim.application(); }
  SimWindowListImage& screen() { return platform->sim.windowListImage(); }
  // Set-up without the shared OpenGL context: no screenshot object.
  void withoutScreenshotObject() { platform->sim.openGL().setContextAvailable(false); }

  std::string temp() const { return preferences() + "/Bramtel/Temp"; }
  std::string storeText() const {
    return readFile(preferences() + "/Bramtel/Bramtel/MiroVale/Store.xml").value_or("");
  }
};

inline std::unique_ptr<BitmapImage> pictureFile(const std::string& path) {
  std::string bytes = readFile(path).value_or("");
  return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
inline bool isJpeg(const std::string& path) { return readFile(path).value_or("").rfind("\xFF\xD8\xFF", 0) == 0; }
inline bool isPng(const std::string& path) { return readFile(path).value_or("").rfind("\x89PNG", 0) == 0; }

// A thumbnail text: Base64 lines of 64 characters joined by CR LF, none after the last. Answers
// the picture it decodes to, or nothing when the lines are not so.
inline std::unique_ptr<BitmapImage> thumbnailPicture(const std::string& text) {
  size_t start = 0;
  while (true) {
    size_t end = text.find("\r\n", start);
    size_t length = (end == std::string::npos ? text.size() : end) - start;
    if (length == 0 || length > 64 || (end != std::string::npos && length != 64)) return nullptr;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  auto bytes = base64::decode(text);
  return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// "a,b,c" split at its first `count` commas.
inline std::vector<std::string> splitFront(const std::string& text, size_t count) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) break;
    parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace mirovale::test

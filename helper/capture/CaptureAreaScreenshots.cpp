// The capture commands that take their picture at once, with the movie panel on the screen, the
// picture the movie hands over, and the movie's transparency variables.

#include "helper/capture/CaptureArea.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/capture/CapturePictures.h"
#include "helper/capture/ScreenShot.h"
#include "platform/Base64.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

constexpr const char* kScreenshotName = "bramtelmirovalescreenshot.png";
constexpr Size kThumbnail{102, 76};

// A number as the movie's area values are read: white space skipped, an optional sign, decimal
// digits up to the first other character; 0 without a digit, the nearest limit past one.
int intValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A side or offset as the area's rectangle takes it: the number as an unsigned 32-bit value, so
// a minus sign makes it huge; the screenshot object bounds the picture to the screen.
double areaNumber(int value) { return static_cast<float>(static_cast<std::uint32_t>(value)); }

}  // namespace

bool CaptureArea::screenshot() {
  LOG_NOT_TESTED();
  if (!_screenshot) return false;
  auto png = _screenshot->imageDataWithFileType(BitmapImageFileType::PNG, std::nullopt);
  if (!png) {
    LOG_E("Screenshot return nil data");
    return false;
  }
  auto folder = capture::mediaFolder();
  std::string path = joinPath(folder.value_or(tempFolderPath()), kScreenshotName);
  if (!folder || !capture::writePicture(path, *png)) {
    LOG_E("Failed to write image data to %s", path.c_str());
    return false;
  }
  return context_.sendXMLToFlash("LoadScreenShot", "Filename", path);
}

bool CaptureArea::selectAreaForScreenshot(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value) return false;
  auto parts = splitAtCommas(decodeXmlText(*value));
  if (parts.size() != 4) return false;
  int width = intValue(parts[0]);
  int height = intValue(parts[1]);
  int x = intValue(parts[2]);
  int y = intValue(parts[3]);
  if (width == 0 || height == 0 || !_screenshot) return false;

  SavePanelChoice choice;
  std::uint32_t type = static_cast<std::uint32_t>(BitmapImageFileType::PNG);
  if (!saveToFilename(&choice, &type)) return false;

  Rect area{areaNumber(x), areaNumber(y), areaNumber(width), areaNumber(height)};
  auto data = _screenshot->imageDataWithFileType(static_cast<BitmapImageFileType>(type), area);
  if (!data) {
    LOG_E("Screenshot return nil data");
    return false;
  }
  if (!capture::writeChosenPicture(choice, *data)) return false;
  return context_.storeFile(choice.path);
}

bool CaptureArea::saveImageFromString(const MovieValue& value) {
  SavePanelChoice choice;
  std::uint32_t type = static_cast<std::uint32_t>(BitmapImageFileType::PNG);
  if (!saveToFilename(&choice, &type)) return false;
  // The value is XML text: character references (line breaks) are undone before decoding.
  std::string bytes = base64::decode(decodeXmlText(value.value_or("")));
  if (bytes.empty()) {
    LOG_E("Base64 image returns nil data");
    return false;
  }
  // The bytes are written as the movie encoded them, whatever the chosen extension says.
  return capture::writeChosenPicture(choice, ImageData(bytes.begin(), bytes.end()));
}

bool CaptureArea::screenshotAsThumbnail(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!_screenshot) return false;
  std::string stem = decodeXmlText(value.value_or(""));
  if (!isSingleName(stem)) {
    LOG_W("Not a picture name: %s", stem.c_str());
    return false;
  }
  auto folder = capture::mediaFolder();
  if (!folder) return false;
  std::string path = capture::pictureInFolder(*folder, stem, "_print.jpg");
  auto print = capture::makePrintPicture(*_screenshot, path, kThumbnail);
  if (print.status == capture::PrintPicture::NoData) {
    return context_.sendXMLToFlash("ScreenshotThumbnail", "Thumbnail", "");
  }
  if (print.status != capture::PrintPicture::Made) return false;
  return context_.sendXMLToFlash("ScreenshotThumbnail", "Thumbnail", path + "," + print.thumbnail);
}

bool CaptureArea::transparency(bool enable) {
  LOG_NOT_TESTED();
  std::string name = enable ? "TransparencyEnable" : "TransparencyDisable";
  bool result = context_.setFlashVariable(name, "");
  if (!result) LOG_W("callFlash failed for element %s", name.c_str());
  return result;
}

}  // namespace mirovale

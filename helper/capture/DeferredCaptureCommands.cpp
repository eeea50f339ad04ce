// The capture commands whose picture must not show the movie panel: each records a screenshot
// request and hides the application; the hide notification takes the picture
// (applicationDidHide) and shows the panel again.

#include <cmath>

#include "helper/bridge/Helper.h"
#include "helper/capture/CapturePictures.h"
#include "helper/capture/ScreenShot.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

// The movie's value as the stem of a picture's file name: one name, or nothing.
std::optional<std::string> pictureStem(const MovieValue& value) {
  std::string stem = decodeXmlText(value.value_or(""));
  if (isSingleName(stem)) return stem;
  LOG_W("Not a picture name: %s", stem.c_str());
  return std::nullopt;
}

// Half the side, a little reduced: computed in double precision, held as a 32-bit float, then
// rounded half away from zero.
double halfSide(double side) { return std::round(static_cast<float>(side * 0.985 / 2)); }

}  // namespace

Size Helper::thumbnailSize() const {
  auto frames = platform_.screens->screenFrames();
  if (frames.empty()) return {};
  return {halfSide(frames.front().width), halfSide(frames.front().height)};
}

bool Helper::screenshotNextPage(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!_screenshot) return false;
  auto stem = pictureStem(value);
  if (!stem) return false;
  auto folder = capture::mediaFolder(*this);
  if (!folder) return false;
  std::string printPath = capture::pictureInFolder(*folder, *stem, "_print.jpg");
  auto print = capture::makePrintPicture(*_screenshot, printPath, thumbnailSize());
  if (print.status != capture::PrintPicture::Made) return false;

  _screenshotBackgroundValue = *stem;
  _screenshotPrintValue = printPath + "," + print.thumbnail;
  _screenshotRequest = kRequestNextPage;
  return hideFlash();
}

bool Helper::screenshotBackground(const MovieValue& value) {
  LOG_D("value=%s", value.value_or("(null)").c_str());
  auto stem = pictureStem(value);
  if (!stem) return false;
  _screenshotRequest = kRequestBackground;
  _screenshotBackgroundValue = *stem;
  return hideFlash();
}

bool Helper::saveScreenshotDialog() {
  LOG_NOT_TESTED();
  // A cancelled panel leaves no path behind for a later hide.
  _screenshotBackgroundValue.reset();
  _screenshotFileType = static_cast<std::uint32_t>(BitmapImageFileType::PNG);
  std::string path;
  if (!saveToFilename(&path, &_screenshotFileType)) {
    LOG_W("Failed to set save filename, aborting screen save");
    return false;
  }
  _screenshotBackgroundValue = path;
  _screenshotRequest = kRequestSaveDialog;
  return hideFlash();
}

}  // namespace mirovale

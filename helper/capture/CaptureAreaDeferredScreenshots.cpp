// The capture commands whose picture must not show the movie panel. Each records a screenshot
// request and hides the application; when the hide notification arrives the panel is off the
// screen, the recorded request is carried out once (applicationDidHide), and a one-shot timer
// shows and activates the panel again one second later.

#include "helper/capture/CaptureArea.h"

#include <cmath>

#include "helper/bridge/AreaContext.h"
#include "helper/capture/CapturePictures.h"
#include "helper/capture/ScreenShot.h"
#include "platform/FilePanels.h"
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

// The panel comes back this long after the capture.
constexpr double kActivateDelaySeconds = 1.0;

// The whole screen in that type; nothing after E.
std::optional<ImageData> screenData(ScreenShot& screenshot, BitmapImageFileType type) {
  auto data = screenshot.imageDataWithFileType(type, std::nullopt);
  if (!data) LOG_E("Screenshot return nil data");
  return data;
}

// The background pictures (always JPEG) in the media folder; each failure logged once.
bool writeBackground(ScreenShot& screenshot, const std::string& path) {
  auto data = screenData(screenshot, BitmapImageFileType::JPEG);
  if (!data) return false;
  if (capture::writePicture(path, *data)) return true;
  LOG_E("Failed to write JPEG data to %s", path.c_str());
  return false;
}

}  // namespace

Size CaptureArea::thumbnailSize() const {
  Rect screen = platform_.screens->mainScreenFrame();
  return {halfSide(screen.width), halfSide(screen.height)};
}

bool CaptureArea::screenshotNextPage(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!_screenshot) return false;
  auto stem = pictureStem(value);
  if (!stem) return false;
  auto folder = capture::mediaFolder();
  if (!folder) return false;
  std::string printPath = capture::pictureInFolder(*folder, *stem, "_print.jpg");
  auto print = capture::makePrintPicture(*_screenshot, printPath, thumbnailSize());
  if (print.status != capture::PrintPicture::Made) return false;

  _screenshotBackgroundValue = *stem;
  _screenshotPrintValue = printPath + "," + print.thumbnail;
  _screenshotRequest = kRequestNextPage;
  return context_.hideFlash();
}

bool CaptureArea::screenshotBackground(const MovieValue& value) {
  LOG_D("value=%s", value.value_or("(null)").c_str());
  auto stem = pictureStem(value);
  if (!stem) return false;
  _screenshotRequest = kRequestBackground;
  _screenshotBackgroundValue = *stem;
  return context_.hideFlash();
}

bool CaptureArea::saveScreenshotDialog() {
  LOG_NOT_TESTED();
  // A cancelled panel leaves no path behind for a later hide.
  _screenshotBackgroundValue.reset();
  _screenshotFileType = static_cast<std::uint32_t>(BitmapImageFileType::PNG);
  SavePanelChoice choice;
  if (!saveToFilename(&choice, &_screenshotFileType)) {
    LOG_W("Failed to set save filename, aborting screen save");
    return false;
  }
  _screenshotBackgroundValue = choice.path;
  screenshotMayReplace_ = choice.replace;
  _screenshotRequest = kRequestSaveDialog;
  return context_.hideFlash();
}

void CaptureArea::applicationDidHide(const std::string&) {
  // Each request is carried out by exactly one hide; a hide without a request captures nothing
  // and leaves the application hidden, as the movie asked.
  std::uint32_t request = _screenshotRequest;
  _screenshotRequest = kRequestNone;
  if (request == kRequestNone) return;

  if (!_screenshot || !_screenshotBackgroundValue) {
    // Nothing can be captured, but the panel must not stay hidden for good.
    LOG_W("Screenshot request %u not carried out: %s", static_cast<unsigned>(request),
          _screenshot ? "no file name" : "no screenshot object");
  } else if (request == kRequestSaveDialog) {
    const std::string& path = *_screenshotBackgroundValue;
    auto data = screenData(*_screenshot, static_cast<BitmapImageFileType>(_screenshotFileType));
    if (data && capture::writeChosenPicture({path, screenshotMayReplace_}, *data) && !context_.storeFile(path)) {
      LOG_W("Failed to store screenshot %s", path.c_str());
    }
  } else if (auto folder = capture::mediaFolder()) {
    // Background and next page: the kept value is a single name, checked by the command.
    std::string path = capture::pictureInFolder(*folder, *_screenshotBackgroundValue, "_background.jpg");
    if (request == kRequestBackground) LOG_D("Taking screenshot");
    bool written = writeBackground(*_screenshot, path);
    if (request == kRequestBackground) LOG_D("Screenshot taken");
    if (written && request == kRequestNextPage) {
      context_.sendXMLToFlash("nextPgScreens", "Value", path + "," + _screenshotPrintValue.value_or(""));
    } else if (written) {
      context_.sendXMLToFlash("ScreenshotBackground", "Screenshot", path);
    }
  }

  // One pending re-activation at a time: an earlier timer still pending is replaced, so the
  // tear-down, which stops the one it holds, never leaves a timer behind.
  if (_activateTimer) platform_.runLoop->cancel(*_activateTimer);
  _activateTimer = platform_.runLoop->schedule(kActivateDelaySeconds, [this] {
    _activateTimer.reset();
    context_.activateFlashOnTimer();
  });
}

}  // namespace mirovale

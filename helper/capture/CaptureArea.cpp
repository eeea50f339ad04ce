// The capture area's set-up: its rows and hide observer, and the screen grab: which way the
// screen is read, the shared OpenGL context, the recorder and the screenshot object, all for the
// first screen's size.

#include "helper/capture/CaptureArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/capture/Lion.h"
#include "helper/capture/MovieMaker.h"
#include "helper/capture/ScreenShot.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/SystemVersion.h"

namespace mirovale {

CaptureArea::CaptureArea(AreaContext& context) : context_(context), platform_(context.platform()) {
  using A = EventRow::Argument;
  using C = CaptureArea;
  context.events().add(*this, {
      {"screenshot", &C::screenshot},
      {"screenshotfortorch", &C::screenshot},
      {"screenshotsavedialog", &C::saveScreenshotDialog},
      {"screenshotarea", &C::selectAreaForScreenshot, A::Value},
      {"saveimagehex", &C::saveImageFromString, A::Value},
      {"screenrecordingstart", &C::startRecording, A::Value},
      {"screenrecordingstop", &C::stopRecording},
      {"videocapture", &C::videoCapture, A::Value},
      {"videocapturefull", &C::fullVideoCapture, A::Value},
      {"videocapturestop", &C::stopVideoCapture, A::Value},
      {"videocapturerecord", &C::recordVideoCapture, A::Value},
      {"videocapturestill", &C::stillVideoCapture, A::Value},
      {"videocaptureclose", &C::closeVideoCapture},
      {"transparencyenable", &C::transparency, A::Yes},
      {"transparencydisable", &C::transparency, A::No},
      {"screenshotthumb", &C::screenshotAsThumbnail, A::Value},
      {"screenshotbackground", &C::screenshotBackground, A::Value},
      {"nextpgscreens", &C::screenshotNextPage, A::Value},
  });
  setUpScreenGrab();
  hideObserver_ = platform_.notifications->addObserver(
      "NSApplicationDidHideNotification", [this](const std::string& name) { applicationDidHide(name); });
}

// Out of line: the fields of incomplete types are destroyed here.
CaptureArea::~CaptureArea() {
  if (_activateTimer) platform_.runLoop->cancel(*_activateTimer);
  if (hideObserver_) platform_.notifications->removeObserver(*hideObserver_);
}

void CaptureArea::minimised() { _screenshotRequest = kRequestNone; }

void CaptureArea::programEnding() { keepRecordingAtExit(); }

void CaptureArea::setUpScreenGrab() {
  // A failed version question counts as 0, a system before 10.7.
  std::uint32_t systemVersion = platform_.systemVersion->gestaltSystemVersion().value_or(0);
  gIsLion = systemVersion >= 0x1070;
  if (gIsLion) LOG_I("Running Lion");

  Size screen = platform_.screens->mainScreenFrame().size();
  LOG_I("Screen size %f x %f", screen.width, screen.height);
  // Fractions of a point are cut off toward zero.
  int width = static_cast<int>(screen.width);
  int height = static_cast<int>(screen.height);

  if (createGLContext()) {
    createMovieMaker(width, height);
    createScreenShot(width, height);
  } else {
    LOG_E("OpenGL context could not be created");
    noRecorder_ = "no OpenGL context";
  }
}

bool CaptureArea::createGLContext() { return mirovale::createGLContext(*platform_.openGL, _pixelFormat, _context); }

void CaptureArea::createMovieMaker(int width, int height) {
  // FLV, one channel of 16-bit sound at 44100 Hz; a start command may choose QuickTime.
  _movieMaker =
      MovieMaker::create(platform_, width, height, MovieMaker::MovieFormatFLV, 1, 44100, 16, _context, &noRecorder_);
  if (!_movieMaker) LOG_E("Unable to create Movie Maker");
}

void CaptureArea::createScreenShot(int width, int height) {
  _screenshot = ScreenShot::create(platform_, _context, width, height);
  if (!_screenshot) LOG_E("Unable to create screen snapper");
}

}  // namespace mirovale

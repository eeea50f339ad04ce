#pragma once
// The capture area: the screen grab (OpenGL context, recorder, screenshot object), screenshots
// taken at once or once the panel is hidden, the video-capture events and screen recording.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "helper/bridge/Area.h"
#include "helper/bridge/EventTable.h"
#include "platform/Geometry.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace mirovale {

class AreaContext;
class MovieMaker;
class OpenGLContext;
class OpenGLPixelFormat;
class ScreenShot;
struct Platform;
struct SavePanelChoice;

class CaptureArea : public Area {
 public:
  // The pending deferred screenshot.
  enum ScreenshotRequest : std::uint32_t { kRequestNone = 0, kRequestBackground = 1, kRequestSaveDialog = 2, kRequestNextPage = 3 };

  // Registers the capture rows and the hide observer, then sets up the screen grab.
  explicit CaptureArea(AreaContext& context);
  ~CaptureArea() override;
  CaptureArea(const CaptureArea&) = delete;
  CaptureArea& operator=(const CaptureArea&) = delete;

  // ---- Screen grab (CaptureArea.cpp) -----------------------------------------------------------
  // Sets gIsLion from the system version, then makes the OpenGL context and, with it, the
  // recorder and the screenshot object for the first screen's size; each failure is logged.
  void setUpScreenGrab();
  bool createGLContext();
  // Make `_movieMaker` and `_screenshot` for the screen size; each logs its own failure.
  void createMovieMaker(int width, int height);
  void createScreenShot(int width, int height);

  // ---- Screenshots taken at once (CaptureAreaScreenshots.cpp) ----------------------------------
  bool screenshot();
  bool selectAreaForScreenshot(const MovieValue& value);
  bool saveImageFromString(const MovieValue& value);
  bool screenshotAsThumbnail(const MovieValue& value);
  bool transparency(bool enable);

  // ---- Deferred screenshots (CaptureAreaDeferredScreenshots.cpp) -------------------------------
  bool saveScreenshotDialog();
  bool screenshotBackground(const MovieValue& value);
  bool screenshotNextPage(const MovieValue& value);
  // Carries out the recorded request once the panel is hidden, then shows the panel again.
  void applicationDidHide(const std::string& notification);
  // The next-page thumbnail's size: about half the main screen's; zero without a screen.
  Size thumbnailSize() const;

  // ---- Video capture (CaptureAreaVideoCapture.cpp) ---------------------------------------------
  bool videoCapture(const MovieValue& value);
  bool fullVideoCapture(const MovieValue& value);
  bool stopVideoCapture(const MovieValue& value);
  bool recordVideoCapture(const MovieValue& value);
  bool stillVideoCapture(const MovieValue& value);
  bool closeVideoCapture();

  // ---- Screen recording (CaptureAreaRecording.cpp) ---------------------------------------------
  bool startRecording(const MovieValue& value);
  bool stopRecording();
  // The program ends while recording: the recording is finished and moved, under a name with the
  // date and time, into the user's videos folder, which the log names.
  void keepRecordingAtExit();
  // At start: recordings that a run which ended without finishing them (killed, crashed) left in
  // the temporary folder are kept in the videos folder when they play.
  void keepStrandedRecordings();

  // ---- Save panel of the capture commands (CaptureAreaSavePanel.cpp) ------------------------------
  // On YES *choice holds the chosen path (and whether
  // the user agreed to replace a file there) and *type the image type its extension names
  // (JPEG 3, GIF 2, TIFF 0; any other keeps the caller's type).
  bool saveToFilename(SavePanelChoice* choice, std::uint32_t* type);

  // ---- Read by tests ------------------------------------------------------------------------
  std::uint32_t screenshotRequest() const { return _screenshotRequest; }
  std::uint32_t screenshotFileType() const { return _screenshotFileType; }
  bool hasScreenshot() const { return _screenshot != nullptr; }
  bool hasMovieMaker() const { return _movieMaker != nullptr; }

  // The movie's minimise hides the panel: no deferred screenshot waits for that hide.
  void minimised() override;
  // The program ends: a recording still running is finished and kept.
  void programEnding() override;

 private:
  AreaContext& context_;
  Platform& platform_;
  std::optional<NotificationCenter::Token> hideObserver_;
  // The panel's re-activation after a deferred screenshot.
  std::optional<RunLoop::TimerId> _activateTimer;

  // The screen-grab objects and the pending deferred screenshot.
  std::shared_ptr<OpenGLPixelFormat> _pixelFormat;
  std::shared_ptr<OpenGLContext> _context;
  std::shared_ptr<ScreenShot> _screenshot;
  std::shared_ptr<MovieMaker> _movieMaker;
  std::string noRecorder_;  // why there is no recorder
  std::uint32_t _screenshotRequest = kRequestNone;
  std::optional<std::string> _screenshotBackgroundValue;
  std::optional<std::string> _screenshotPrintValue;
  std::uint32_t _screenshotFileType = 4;  // PNG
  // Request 2: whether the user agreed to replace a file at the kept path.
  bool screenshotMayReplace_ = false;
};

}  // namespace mirovale

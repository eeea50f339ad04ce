#pragma once
// The one dispatcher of the main movie: every call of the movie arrives here, is decoded as a
// movie event, and runs the handler that the event table names. The areas (helper/<area>/) are
// objects of their own, made at set-up on the dispatcher's shared part (AreaContext), each
// registering its rows with the event table.
//
// The operations still here are grouped by the area that owns them. Each group is defined in one
// file named by the area's folder and the group: helper/<area>/Helper<Group>.cpp (the set-up and
// tear-down in helper/bridge/Helper.cpp). The fields are grouped by area in the same way. This
// header names the areas' types without including them, so a change to one of their headers
// rebuilds only the files that use it.
//
// Main thread only, unless an operation says otherwise.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "helper/bridge/Area.h"
#include "helper/bridge/AreaContext.h"
#include "helper/bridge/EventTable.h"
#include "helper/bridge/UserFolders.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/MovieView.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace mirovale {

struct Platform;
struct SavePanelChoice;
class OpenGLContext;
class OpenGLPixelFormat;
class ScreenShot;
class MovieMaker;

class Helper : public MovieViewDelegate, public AreaContext {
 public:
  // The pending deferred screenshot.
  enum ScreenshotRequest : std::uint32_t { kRequestNone = 0, kRequestBackground = 1, kRequestSaveDialog = 2, kRequestNextPage = 3 };

  // ---- Set-up, tear-down and accessors (bridge/Helper.cpp) ------------------------------------
  // Makes the areas in this order, each on this dispatcher's shared part.
  explicit Helper(Platform& platform, const std::vector<AreaMaker>& areas = {});
  ~Helper() override;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  void setFlashView(std::shared_ptr<MovieView> view);
  MovieView* flashView() const { return flashView_.get(); }
  void setVersion(const std::optional<std::string>& version) { _version = version; }
  const std::optional<std::string>& version() const { return _version; }
  bool isActive() const override { return _active; }
  Platform& platform() const override { return platform_; }
  EventTable& events() override { return events_; }
  // The area of that type; nothing when the dispatcher was made without it.
  template <class A>
  A* area() const {
    for (const auto& made : areas_) {
      if (auto* found = dynamic_cast<A*>(made.get())) return found;
    }
    return nullptr;
  }
  // The program is ending (quit, or an end from outside): no further movie call runs.
  bool isTerminating() const { return _terminating; }

  // ---- Movie calls, event table and replies (bridge/HelperMovieCalls.cpp) ---------------------
  std::string flashView(MovieView& view, const std::string& functionName,
                        const std::vector<std::string>& arguments) override;
  bool netscapeView(MovieView& view, const std::string& request, int target) override;
  bool runRequest(const std::optional<std::string>& functionName, const std::vector<std::string>* arguments);
  // Always YES.
  bool sendXMLToFlash(const std::optional<std::string>& eventName, const std::optional<std::string>& element,
                      const std::optional<std::string>& value) override;
  void sendErrorMessageId(std::uint32_t messageId, const std::optional<std::string>& value) override;
  bool setFlashVariable(const std::optional<std::string>& name, const std::optional<std::string>& value) override;
  // The start-up request row.
  bool startupRequest();

  // ---- Movie settings (bridge/HelperSettings.cpp) ---------------------------------------------
  bool settings(const MovieValue& value);
  bool settingsLocation();

  // ---- Start-up information (bridge/HelperStartupInformation.cpp) -----------------------------
  bool sendStartupInformation();

  // ---- Front application and panel visibility (bridge/HelperFrontApplication.cpp) ------------
  void setupAppFrontSwitchedHandler();
  void removeAppFrontSwitchedHandler();
  void appFrontSwitched();
  void applicationDidUnhide(const std::string& notification);
  void activateFlashOnTimer() override;
  // Brings the panel back as the key window: key requests go to the movie from then on.
  bool activateFlash();
  bool showFlash();
  bool hideFlash() override;
  bool minimise();
  bool raise();
  bool lower();

  // ---- Application commands and remote control (bridge/HelperCommands.cpp) -------------------
  bool quit();
  // The program ends, whatever asked for it; the controller calls it before the log closes.
  // From here on no movie call runs, and a recording still running is finished and kept.
  void prepareToQuit();
  bool launchApplication(const MovieValue& value);
  bool restart(const MovieValue& value);
  bool showMessage(const MovieValue& value);
  void remote(const DistributedNotification& notification);

  // ---- Screen grab (capture/HelperScreenGrab.cpp) ---------------------------------------------
  // Sets gIsLion from the system version, then makes the OpenGL context and, with it, the
  // recorder and the screenshot object for the first screen's size; each failure is logged.
  void setUpScreenGrab();
  bool createGLContext();
  // Make `_movieMaker` and `_screenshot` for the screen size; each logs its own failure.
  void createMovieMaker(int width, int height);
  void createScreenShot(int width, int height);

  // ---- Screenshots taken at once (capture/HelperScreenshots.cpp) ------------------------------
  bool screenshot();
  bool selectAreaForScreenshot(const MovieValue& value);
  bool saveImageFromString(const MovieValue& value);
  bool screenshotAsThumbnail(const MovieValue& value);
  bool transparency(bool enable);

  // ---- Deferred screenshots (capture/HelperDeferredScreenshots.cpp) ---------------------------
  bool saveScreenshotDialog();
  bool screenshotBackground(const MovieValue& value);
  bool screenshotNextPage(const MovieValue& value);
  // Carries out the recorded request once the panel is hidden, then shows the panel again.
  void applicationDidHide(const std::string& notification);
  // The next-page thumbnail's size: about half the main screen's; zero without a screen.
  Size thumbnailSize() const;

  // ---- Video capture (capture/HelperVideoCapture.cpp) -----------------------------------------
  bool videoCapture(const MovieValue& value);
  bool fullVideoCapture(const MovieValue& value);
  bool stopVideoCapture(const MovieValue& value);
  bool recordVideoCapture(const MovieValue& value);
  bool stillVideoCapture(const MovieValue& value);
  bool closeVideoCapture();

  // ---- Screen recording (capture/HelperRecording.cpp) -----------------------------------------
  bool startRecording(const MovieValue& value);
  bool stopRecording();
  // The program ends while recording: the recording is finished and moved, under a name with the
  // date and time, into the user's videos folder, which the log names.
  void keepRecordingAtExit();
  // At start: recordings that a run which ended without finishing them (killed, crashed) left in
  // the temporary folder are kept in the videos folder when they play.
  void keepStrandedRecordings();

  // ---- Recorded-data store (bridge/HelperStore.cpp) -------------------------------------------
  // Adds a file just saved (full path) to "Store.xml", or moves its entry to the end.
  bool storeFile(const std::optional<std::string>& path) override;
  bool deleteStore(const MovieValue& value);
  bool deleteAllStores();
  bool deleteFile(const MovieValue& value);

  // ---- Save panel of the capture commands (capture/HelperSavePanel.cpp) ----------------------
  // On YES *choice holds the chosen path (and whether
  // the user agreed to replace a file there) and *type the image type its extension names
  // (JPEG 3, GIF 2, TIFF 0; any other keeps the caller's type).
  bool saveToFilename(SavePanelChoice* choice, std::uint32_t* type);

  // ---- Read by tests and by the areas' own code ----------------------------------------------
  std::uint32_t screenshotRequest() const { return _screenshotRequest; }
  std::uint32_t screenshotFileType() const { return _screenshotFileType; }
  bool hasScreenshot() const { return _screenshot != nullptr; }
  bool hasMovieMaker() const { return _movieMaker != nullptr; }

 private:
  // The rows of the operations the dispatcher holds itself.
  void registerOwnRows();

  Platform& platform_;
  EventTable events_;
  std::vector<std::unique_ptr<Area>> areas_;

  // Bridge: the movie, its state, and what this dispatcher observes.
  std::shared_ptr<MovieView> flashView_;
  std::optional<std::string> _version;
  bool _terminating = false;
  std::optional<RunLoop::TimerId> _activateTimer;
  // Whether key requests go back to the movie; the next activation is ignored (after minimise).
  bool _active = false;
  bool _ignoreActivate = false;
  std::vector<NotificationCenter::Token> localObservers_;
  std::vector<DistributedNotificationCenter::Token> distributedObservers_;

  // Capture: the screen-grab objects and the pending deferred screenshot.
  std::shared_ptr<OpenGLPixelFormat> _pixelFormat;
  std::shared_ptr<OpenGLContext> _context;
  std::shared_ptr<ScreenShot> _screenshot;
  std::shared_ptr<MovieMaker> _movieMaker;
  std::uint32_t _screenshotRequest = kRequestNone;
  std::optional<std::string> _screenshotBackgroundValue;
  std::optional<std::string> _screenshotPrintValue;
  std::uint32_t _screenshotFileType = 4;  // PNG
  // Request 2: whether the user agreed to replace a file at the kept path.
  bool _screenshotMayReplace = false;
};

}  // namespace mirovale

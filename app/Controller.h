#pragma once
// The main program's controller: the application's delegate and the owner of the one dispatcher.
// Its creation opens the log file and makes the dispatcher; once the main interface is connected
// it checks the movie plug-in, fits the panel and the movie view to the screen, wires the view
// to the dispatcher and loads the main movie. While the program runs it switches two
// preferences of the presentation application and puts them back at exit; it hands files
// opened from outside to the dispatcher, answers the application menu, passes typed keys on for
// right-to-left languages and raises the panel when it becomes the key window.
//
// Main thread only.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "platform/Application.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

namespace mirovale {

struct Platform;
class Helper;
class LogFile;
class MovieView;
class TransparentWindow;
class AboutWindow;
struct TextField;
class SoftwareUpdater;
class UserDefaults;

class Controller : public ApplicationDelegate, public WindowDelegate {
 public:
  struct Options {
    // Where standard error is reopened; nothing keeps standard error as it is.
    std::optional<std::string> logFile;
  };
  // What to do with one presentation preference at exit: put a value back, or remove the key.
  struct PreferenceChange {
    std::optional<PropertyListValue> value;  // nothing: remove the key
  };

  static constexpr const char* kKeynoteDomain = "com.apple.iwork.keynote";
  static constexpr const char* kPlaysWellKey = "PresentationModePlayWellWithOthers";
  static constexpr const char* kMouseVisibilityKey = "MouseVisibility";
  static constexpr const char* kPluginName = "Flash Player.plugin";
  static constexpr const char* kMovieName = "MainMenu.swf";
  static constexpr const char* kUserGuideName = "MiroValeUserGuidev1.0-en.pdf";
  // Info.plist settings: the maker's and the product's web hosts.
  static constexpr const char* kMakerWebHostKey = "MiroValeMakerWebHost";
  static constexpr const char* kProductWebHostKey = "MiroValeProductWebHost";
  // Seconds between a file opened from outside and its hand-over to the dispatcher.
  static constexpr double kOpenFileDelay = 1.0;

  // "/tmp/mirovale_%H.%M.%S.log" at that local time.
  static std::string logFileName(std::time_t when);

  // Points the movie views at the plug-in, opens the log file, makes the dispatcher and becomes
  // the application's delegate.
  Controller(Platform& platform, const Options& options);
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Connected by the main interface before awakeFromNib; not owned.
  std::shared_ptr<MovieView> flashView;
  TransparentWindow* window = nullptr;
  AboutWindow* aboutWindow = nullptr;
  TextField* versionTextField = nullptr;
  SoftwareUpdater* _updater = nullptr;

  // The panel set-up, once the main interface is connected.
  void awakeFromNib();
  bool loadMovie();

  // ---- Application delegate -------------------------------------------------------------------
  void applicationDidFinishLaunching();
  bool applicationShouldTerminate() override;
  void applicationWillTerminate() override;
  // application:openFile: a file opened from outside; handed to the dispatcher 1.0 s later.
  bool application(Application& sender, const std::string& openFile);
  bool handleOpenedFileRequest(const std::optional<std::string>& path);

  // ---- Presentation preferences ---------------------------------------------------------------
  void getKeynoteDefaults();
  void restoreKeynoteDefaults();
  // Sets or removes each key that has a change; writes nothing when the domain does not exist.
  void setKeynotePlaysWell(const std::optional<PreferenceChange>& playsWell,
                           const std::optional<PreferenceChange>& mouseVisibility);

  // ---- Menu, keys, focus ----------------------------------------------------------------------
  void aboutMiroVale();
  void miroValeSupport();
  void miroValeHelp();
  void passKeyToFlash(const std::string& characters);
  void windowDidBecomeKey(AppWindow& window) override;

  // The first preferred language; nothing when there is none.
  static std::optional<std::string> languageCode(const UserDefaults& defaults);
  std::optional<std::string> languageCode() const;

  // ---- Read by the main program and tests -----------------------------------------------------
  Helper& helper() const { return *_helper; }
  const std::optional<std::string>& openedFilePath() const { return openedFilePath_; }
  bool hasTerminated() const { return terminated_; }

 private:
  bool openWebPage(const char* hostKey, const std::string& page);

  Platform& platform_;
  // The movie views' shared preference: the plug-in they host.
  std::string pluginPath_;
  // Lives as long as the controller, which lives as long as the program.
  std::unique_ptr<Helper> _helper;
  std::unique_ptr<LogFile> outFile;
  std::string _version;
  std::optional<std::string> openedFilePath_;
  std::optional<PreferenceChange> previousPlaysWellWithOthersDefault_;
  std::optional<PreferenceChange> previousMouseVisibilityDefault_;
  std::vector<RunLoop::TimerId> openTimers_;
  bool terminated_ = false;
};

}  // namespace mirovale

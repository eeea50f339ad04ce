#pragma once
// The keyboard program's application delegate. Its creation points the movie view at the
// plug-in, puts standard error on the keyboard's log file and makes the one `Keyboard`; once the
// keyboard interface is connected it checks the plug-in, fits the panel and the movie view to
// the screen, hands the view to the `Keyboard` and loads the keyboard movie "keyboardC.swf",
// which lies beside the keyboard program's bundle, with the keyboard language as its start-up
// variable "lang=".
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "keyboard/ArgumentDomain.h"
#include "platform/Application.h"

namespace mirovale {

struct Platform;
class Keyboard;
class LogFile;
class MovieView;
class TransparentWindow;

class MiroValeKeyboardAppDelegate : public ApplicationDelegate {
 public:
  struct Options {
    // Where standard error is reopened; nothing keeps standard error as it is.
    std::optional<std::string> logFile = kLogFileName;
  };

  static constexpr const char* kLogFileName = "/tmp/mirovalekeyboard.log";
  static constexpr const char* kMovieName = "keyboardC.swf";
  // The stand-in plug-in that the main bundle carries, in the resources folder that also holds
  // the keyboard program's bundle.
  static constexpr const char* kPluginName = "Flash Player.plugin";

  // `platform.bundle` is the keyboard program's own bundle; `options` its command line's named
  // options.
  MiroValeKeyboardAppDelegate(Platform& platform, ArgumentDomain options, const Options& delegateOptions);
  ~MiroValeKeyboardAppDelegate() override;
  MiroValeKeyboardAppDelegate(const MiroValeKeyboardAppDelegate&) = delete;
  MiroValeKeyboardAppDelegate& operator=(const MiroValeKeyboardAppDelegate&) = delete;

  // Connected by the keyboard interface before awakeFromNib; not owned.
  TransparentWindow* window = nullptr;
  std::shared_ptr<MovieView> flashView;

  void awakeFromNib();
  // YES when the movie view took the keyboard movie.
  bool loadKeyboard();
  // The keyboard language of the settings folder; "en" when there is none.
  std::string getLanguage() const;

  bool applicationShouldTerminate() override;
  void applicationWillTerminate() override {}

  Keyboard& keyboard() const { return *_keyboard; }
  const std::string& pluginPath() const { return pluginPath_; }
  // The plug-in check failed and the application was asked to terminate.
  bool hasTerminated() const { return terminated_; }

 private:
  Platform& platform_;
  ArgumentDomain options_;
  // The movie views' shared preference: the plug-in they host.
  std::string pluginPath_;
  // Lives as long as the program.
  std::unique_ptr<Keyboard> _keyboard;
  std::unique_ptr<LogFile> outFile;
  bool terminated_ = false;
};

}  // namespace mirovale

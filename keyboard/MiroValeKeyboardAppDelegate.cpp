/*
 * Sets up the keyboard program's delegate and starts its movie. The constructor prepares the
 * plug-in path, the file mode mask, the log file and the single Keyboard, then registers with the
 * application; the destructor undoes that registration. awakeFromNib runs once the interface has
 * set window and flashView, and it hands the view the language before the Keyboard gets the view
 * and the movie is loaded.
 */
#include "keyboard/MiroValeKeyboardAppDelegate.h"

#include <sys/stat.h>

#include "app/LogFile.h"
#include "app/MoviePanelStart.h"
#include "keyboard/Keyboard.h"
#include "keyboard/KeyboardSettings.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MovieView.h"
#include "platform/Platform.h"
#include "platform/Screens.h"

namespace mirovale {

namespace {

// The keyboard movie is a few megabytes at most; a larger file is not taken.
constexpr std::size_t kMaxMovieBytes = std::size_t{64} << 20;

}  // namespace

MiroValeKeyboardAppDelegate::MiroValeKeyboardAppDelegate(Platform& platform, ArgumentDomain options,
                                                         const Options& delegateOptions)
    : platform_(platform), options_(std::move(options)) {
  pluginPath_ = joinPath(parentPath(platform_.bundle.bundlePath()), kPluginName);
  // New files get no write bit for group or others, so a settings file created with 0666 ends up
  // 0644.
  umask(022);
  if (delegateOptions.logFile) {
    std::string error;
    outFile = LogFile::open(*delegateOptions.logFile, &error);
    if (!outFile) LOG_W("Unable to open log file %s: %s", delegateOptions.logFile->c_str(), error.c_str());
  }
  _keyboard = std::make_unique<Keyboard>(platform_, options_);
  platform_.application->setDelegate(this);
}

MiroValeKeyboardAppDelegate::~MiroValeKeyboardAppDelegate() {
  // Cleared first so that neither the application nor the view calls back into a destroyed
  // delegate.
  platform_.application->setDelegate(nullptr);
  if (flashView) flashView->setDelegate(nullptr);
}

void MiroValeKeyboardAppDelegate::awakeFromNib() {
  auto start = startMoviePanel(
      {*platform_.alerts, *platform_.application, *platform_.screens, pluginPath_, window, flashView.get(),
       _keyboard.get()});
  // Only a missing plug-in marks the program as ended, so main returns before finishing launch;
  // any other failed start just skips loading.
  if (start == MoviePanelStart::pluginMissing) terminated_ = true;
  if (start != MoviePanelStart::started) return;
  // readLanguage hands on only letters, digits, "-" and "_", so this text cannot add another
  // variable.
  flashView->setStartupVariables("lang=" + getLanguage());
  _keyboard->setFlashView(flashView);
  if (!loadKeyboard()) LOG_E("Load keyboard failed");
}

bool MiroValeKeyboardAppDelegate::loadKeyboard() {
  flashView->stop();
  const std::string& bundlePath = platform_.bundle.bundlePath();
  if (bundlePath.empty()) {
    LOG_W("launchpath is nil");
    return false;
  }
  std::string folder = parentPath(bundlePath);
  std::string path = joinPath(folder, kMovieName);
  std::string error;
  auto data = readRegularFile(path, kMaxMovieBytes, &error);
  if (!data) {
    LOG_W("Unable to load keyboard at path %s", fileUrl(folder, true).c_str());
    LOG_D("%s: %s", path.c_str(), error.c_str());
    return false;
  }
  return flashView->loadMovie(*data, fileUrl(path, false), fileUrl(folder, true));
}

std::string MiroValeKeyboardAppDelegate::getLanguage() const {
  // Without a "settings" option, readLanguage gets nothing and answers "en".
  return keyboard::readLanguage(options_.stringForKey("settings"));
}

bool MiroValeKeyboardAppDelegate::applicationShouldTerminate() {
  if (outFile) outFile->close();
  return true;
}

}  // namespace mirovale

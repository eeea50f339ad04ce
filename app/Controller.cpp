/*
 * Drives the main program: the constructor opens the log and makes the dispatcher, awakeFromNib
 * sets up the panel and loads the movie, and the application callbacks route outside files, menu
 * choices and keys to the dispatcher's areas. Two presentation preferences are overwritten at
 * launch and written back at termination from what getKeynoteDefaults remembered, so nothing is
 * restored unless it ran first. Files opened from outside reach the dispatcher on run-loop timers
 * whose ids are kept until they fire or the controller is destroyed.
 */
#include "app/Controller.h"

#include <sys/stat.h>

#include <cctype>

#include "app/AboutWindow.h"
#include "app/LogFile.h"
#include "app/MoviePanelStart.h"
#include "app/TransparentWindow.h"
#include "helper/HelperAreas.h"
#include "helper/bridge/Helper.h"
#include "helper/library/LibraryArea.h"
#include "helper/keys/KeysArea.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MovieView.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/SoftwareUpdater.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

constexpr const char* kVersionKey = "CFBundleShortVersionString";

std::string describe(const std::optional<PropertyListValue>& value) {
  return value ? value->xml() : "(missing)";
}

}  // namespace

// For example, 14:05:09 local time gives "/tmp/mirovale_14.05.09.log".
std::string Controller::logFileName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[64];
  std::strftime(name, sizeof name, "/tmp/mirovale_%H.%M.%S.log", &local);
  return name;
}

Controller::Controller(Platform& platform, const Options& options) : platform_(platform) {
  // The plug-in is looked for inside this program's own bundle, under Contents/Resources.
  pluginPath_ = joinPath(platform_.bundle.bundlePath(), std::string("Contents/Resources/") + kPluginName);
  LOG_I("Plug-in path %s", pluginPath_.c_str());

  // Files created from here on get no group or other write bit in their initial mode; the log file
  // is made 0600 on its own.
  umask(022);
  if (options.logFile) {
    // The last line on the old standard error says where the others go.
    LOG_I("Log file %s", options.logFile->c_str());
    std::string error;
    outFile = LogFile::open(*options.logFile, &error);
    if (outFile) LOG_I("Log file opened");
    else LOG_W("Unable to open log file %s: %s", options.logFile->c_str(), error.c_str());
  }

  // Made after the log is in place, so whatever it logs from here goes to the file.
  _helper = std::make_unique<Helper>(platform_, helperAreas());
  LOG_D("Dispatcher ready");
  platform_.application->setDelegate(this);
  LOG_D("Application delegate set");
}

Controller::~Controller() {
  // Cleared so that neither the application nor the view calls into a destroyed controller;
  // pending hand-over timers capture this and are cancelled for the same reason.
  platform_.application->setDelegate(nullptr);
  for (auto timer : openTimers_) platform_.runLoop->cancel(timer);
  if (flashView) flashView->setDelegate(nullptr);
}

void Controller::awakeFromNib() {
  Rect frame;
  // A missing plug-in or an unconnected view stops here: no version, start-up variables or movie.
  if (startMoviePanel({*platform_.alerts, *platform_.application, *platform_.screens, pluginPath_, window,
                       flashView.get(), _helper.get()},
                      &frame) != MoviePanelStart::started) {
    return;
  }
  LOG_I("Panel and movie view frame %g %g %g %g", frame.x, frame.y, frame.width, frame.height);
  _helper->setFlashView(flashView);
  LOG_D("Movie view transparent, calling the dispatcher");

  // A bundle without the key gives an empty version; "1.2" gives the line "Version 1.2".
  _version = platform_.bundle.infoValue(kVersionKey).value_or("");
  LOG_I("Version=%s", _version.c_str());
  if (versionTextField) versionTextField->stringValue = "Version " + _version;
  _helper->setVersion(_version);

  flashView->setStartupVariables("voteOff=true");
  LOG_D("Start-up variables %s", "voteOff=true");
  if (!loadMovie()) LOG_E("loadMovie failed");
  // Runs even when the movie failed to load, as long as an updater is connected.
  if (_updater) _updater->checkForUpdatesInBackground();
}

bool Controller::loadMovie() {
  // Stopped before the read, so a failed read leaves the view stopped.
  flashView->stop();
  std::string resources = platform_.bundle.resourcePath();
  std::string path = joinPath(resources, kMovieName);
  std::string error;
  auto data = readFile(path, &error);
  if (!data) {
    LOG_W("Unable to load movie");
    LOG_D("%s: %s", path.c_str(), error.c_str());
    return false;
  }
  LOG_I("Loading movie %s", path.c_str());
  return flashView->loadMovie(*data, fileUrl(path, false), fileUrl(resources, true));
}

// ---- Application delegate ---------------------------------------------------------------------

void Controller::applicationDidFinishLaunching() { getKeynoteDefaults(); }

bool Controller::applicationShouldTerminate() {
  // Whatever the dispatcher still has to say goes into the log before it closes.
  _helper->prepareToQuit();
  if (outFile) outFile->close();
  return true;
}

void Controller::applicationWillTerminate() {
  // The flag makes the preferences be written back only once and is what hasTerminated reports.
  if (terminated_) return;
  terminated_ = true;
  restoreKeynoteDefaults();
}

bool Controller::application(Application&, const std::string& openFile) {
  openedFilePath_ = openFile;
  if (window) {
    // Each request carries its own path, so that every one is handed over once, in order.
    auto timer = std::make_shared<RunLoop::TimerId>();
    *timer = platform_.runLoop->schedule(kOpenFileDelay, [this, openFile, timer] {
      // The shared pointer lets the callback read its own id, which is set after schedule returns,
      // so a fired timer is not left for the destructor to cancel.
      std::erase(openTimers_, *timer);
      handleOpenedFileRequest(openFile);
    });
    openTimers_.push_back(*timer);
  } else {
    // Without the panel the file is dropped, though its path is still recorded and the request
    // answers true.
    LOG_W("No movie panel yet: %s is not handed over", openFile.c_str());
  }
  return true;
}

bool Controller::handleOpenedFileRequest(const std::optional<std::string>& path) {
  if (!path) return false;
  LOG_I("Opening %s", path->c_str());
  auto* library = _helper->area<LibraryArea>();
  if (!library) {
    LOG_E("No library area: %s is not opened", path->c_str());
    return false;
  }
  // Chosen by substring: "/x/talk.bxv" goes to loadVideo and "/x/menu.xml" goes to launchFromXML;
  // the area's answer is returned.
  if (path->find(".bxv") != std::string::npos) return library->loadVideo(*path);
  return library->launchFromXML(*path);
}

// ---- Presentation preferences -----------------------------------------------------------------

void Controller::getKeynoteDefaults() {
  auto domain = platform_.userDefaults->persistentDomain(kKeynoteDomain);
  // Without the domain nothing is changed or remembered, so restoring at exit does nothing.
  if (!domain) {
    LOG_I("No presentation preferences %s: nothing to set", kKeynoteDomain);
    return;
  }
  // A key is remembered, with its value as found or as missing, unless it already holds ours.
  auto remember = [&](const char* key, std::int64_t ours) -> std::optional<PreferenceChange> {
    // For example, MouseVisibility at 0 is remembered as 0, set to 2 now and put back to 0 at
    // exit; if it is absent, it is removed at exit; if it is already 2, it is left alone.
    auto found = domain->find(key);
    if (found != domain->end() && found->second.isInteger(ours)) return std::nullopt;
    if (found == domain->end()) return PreferenceChange{};
    return PreferenceChange{found->second};
  };
  previousPlaysWellWithOthersDefault_ = remember(kPlaysWellKey, 1);
  previousMouseVisibilityDefault_ = remember(kMouseVisibilityKey, 2);
  setKeynotePlaysWell(PreferenceChange{PropertyListValue::integer(1)}, PreferenceChange{PropertyListValue::integer(2)});
}

void Controller::restoreKeynoteDefaults() {
  setKeynotePlaysWell(previousPlaysWellWithOthersDefault_, previousMouseVisibilityDefault_);
}

void Controller::setKeynotePlaysWell(const std::optional<PreferenceChange>& playsWell,
                                     const std::optional<PreferenceChange>& mouseVisibility) {
  if (!playsWell && !mouseVisibility) return;
  // Read afresh, so other keys keep whatever values they hold at this moment.
  auto domain = platform_.userDefaults->persistentDomain(kKeynoteDomain);
  if (!domain) return;
  auto apply = [&](const char* key, const std::optional<PreferenceChange>& change) {
    if (!change) return;
    if (change->value) domain->insert_or_assign(key, *change->value);
    else domain->erase(key);
  };
  apply(kPlaysWellKey, playsWell);
  apply(kMouseVisibilityKey, mouseVisibility);
  std::string error;
  // The whole domain is written in one call; on failure nothing is reported as stored.
  if (!platform_.userDefaults->setPersistentDomain(kKeynoteDomain, *domain, &error)) {
    LOG_W("Unable to write presentation preferences %s: %s", kKeynoteDomain, error.c_str());
    return;
  }
  // Said once the file holds the values, so whoever reads the log finds them stored.
  auto report = [](const char* key, const std::optional<PreferenceChange>& change) {
    if (change) LOG_I("Presentation preference %s = %s", key, describe(change->value).c_str());
  };
  report(kPlaysWellKey, playsWell);
  report(kMouseVisibilityKey, mouseVisibility);
}

// ---- Menu, keys, focus ------------------------------------------------------------------------

void Controller::aboutMiroVale() {
  if (aboutWindow) aboutWindow->makeKeyAndOrderFront();
}

bool Controller::openWebPage(const char* hostKey, const std::string& page) {
  auto host = platform_.bundle.infoValue(hostKey);
  if (!host || host->empty()) {
    LOG_W("No web host set under %s", hostKey);
    return false;
  }
  // One slash joins host and page: host "h" and host "h/" both give "h/support.php".
  std::string url = *host + (host->ends_with("/") ? "" : "/") + page;
  std::string error;
  if (!platform_.workspace->openURL(url, &error)) {
    LOG_W("Failed to open %s (%s)", url.c_str(), error.c_str());
    return false;
  }
  return true;
}

void Controller::miroValeSupport() { openWebPage(kMakerWebHostKey, "support.php"); }

void Controller::miroValeHelp() {
  auto language = languageCode();
  // No preferred language, or one containing "en" such as "en-GB", opens the bundled guide; "fr"
  // opens the product site's userGuide.html.
  if (!language || language->find("en") != std::string::npos) {
    std::string path = joinPath(platform_.bundle.resourcePath(), kUserGuideName);
    std::string error;
    // A failure is only logged; the web page is not tried instead.
    if (!platform_.workspace->openFile(path, &error)) LOG_W("Failed to open %s", path.c_str());
    return;
  }
  openWebPage(kProductWebHostKey, "userGuide.html");
}

void Controller::passKeyToFlash(const std::string& characters) {
  auto* keys = _helper->area<KeysArea>();
  if (!keys) {
    LOG_E("No keys area: key '%s' is not passed on", characters.c_str());
    return;
  }
  // The dispatcher takes a key request as the movie sends it: XML text.
  if (!keys->keyPressed(escapeXmlText(characters))) {
    LOG_W("Failed to pass key '%s' to application", characters.c_str());
  }
}

void Controller::windowDidBecomeKey(AppWindow& keyWindow) {
  // Only the movie panel raises the dispatcher; the about window is ignored.
  if (&keyWindow == static_cast<AppWindow*>(window)) _helper->raise();
}

std::optional<std::string> Controller::languageCode(const UserDefaults& defaults) {
  auto languages = defaults.preferredLanguages();
  // Nothing here is read as not right to left and selects the bundled help.
  if (languages.empty()) return std::nullopt;
  return languages.front();
}

std::optional<std::string> Controller::languageCode() const { return languageCode(*platform_.userDefaults); }

}  // namespace mirovale

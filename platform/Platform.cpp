#include "platform/Platform.h"

#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/Files.h"
#include "platform/linux/ConfiguredSystemVersion.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/SessionBusNotificationCenter.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/linux/SpawnWorkspace.h"
#include "platform/linux/SystemRunLoop.h"
#include "platform/linux/X11Application.h"
#include "platform/linux/X11FrontApplication.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/ThreadDisplayLinks.h"
#include "platform/linux/X11Screens.h"
#include "platform/linux/X11WindowListImage.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/linux/ZenityAlerts.h"
#include "platform/linux/ZenityFilePanels.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimDisplayLinks.h"
#include "platform/sim/SimChildProcessLauncher.h"
#include "platform/sim/SimDistributedNotificationCenter.h"
#include "platform/sim/SimFilePanels.h"
#include "platform/sim/SimFrontApplication.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimOpenGL.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSoftwareUpdater.h"
#include "platform/sim/SimSystemVersion.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimWindowListImage.h"
#include "platform/sim/SimWorkspace.h"

namespace mirovale {

namespace {

// Whether MIROVALE_SIMULATE, a comma-separated list of service names ("alerts,file panels"),
// asks for this service's simulation: scripts can then answer its dialogs themselves.
bool simulationAsked(const char* service) {
  const char* list = std::getenv("MIROVALE_SIMULATE");
  if (!list) return false;
  std::string names = std::string(",") + list + ",";
  return names.find(std::string(",") + service + ",") != std::string::npos;
}

// Tries the real backing; on a refusal takes the simulation and says why.
template <typename Service, typename Real, typename Sim>
std::unique_ptr<Service> choose(const char* service, bool forced, Real real, Sim sim) {
  std::string reason = "MIROVALE_PLATFORM=sim";
  if (!forced && simulationAsked(service)) {
    reason = "MIROVALE_SIMULATE";
    forced = true;
  }
  if (!forced) {
    if (auto backing = real(&reason)) {
      LOG_I("%s = real", service);
      return backing;
    }
  }
  LOG_I("%s = sim (%s)", service, reason.c_str());
  return sim();
}

// ---- Screen capture ----
// The synthetic screen takes the size of the main screen.
void chooseCaptureServices(Platform& p, bool forced) {
  auto synthetic = [&p] {
    auto frames = p.screens->screenFrames();
    Rect main = frames.empty() ? Rect{} : frames.front();
    return std::make_unique<SimWindowListImage>(static_cast<int>(main.width), static_cast<int>(main.height));
  };
  p.windowListImage = choose<WindowListImage>(
      "window-list image", forced, [](std::string* why) { return X11WindowListImage::create(why); }, synthetic);
  // No graphics hardware is needed: the read-back runs over plain buffers showing that screen.
  LOG_I("opengl = sim (read-back over plain buffers)");
  p.openGL = std::make_unique<SimOpenGL>(*p.windowListImage);
}

}  // namespace

bool Platform::simulationForced() {
  const char* value = std::getenv("MIROVALE_PLATFORM");
  return value && std::strcmp(value, "sim") == 0;
}

std::unique_ptr<Platform> Platform::create(MainBundle bundle) {
  bool forced = simulationForced();
  auto p = std::make_unique<Platform>(std::move(bundle));
  // The loop and the version have no outside service to reach: they are always the system's.
  p->runLoop = std::make_unique<SystemRunLoop>();
  p->notifications = std::make_unique<NotificationCenter>(*p->runLoop);
  p->systemVersion = forced ? std::unique_ptr<SystemVersion>(std::make_unique<SimSystemVersion>())
                            : std::make_unique<ConfiguredSystemVersion>();
  p->screens = choose<Screens>(
      "screens", forced, [](std::string* why) { return X11Screens::create(why); },
      [] { return std::make_unique<SimScreens>(); });
  p->distributedNotifications = choose<DistributedNotificationCenter>(
      "distributed notifications", forced,
      [&](std::string* why) -> std::unique_ptr<DistributedNotificationCenter> {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address) {
          *why = "no DBUS_SESSION_BUS_ADDRESS";
          return nullptr;
        }
        return SessionBusNotificationCenter::create(*p->runLoop, address, why);
      },
      [&] {
        return std::make_unique<SimDistributedNotificationCenter>(*p->runLoop,
                                                                  std::make_shared<SimNotificationBus>());
      });
  p->frontApplication = choose<FrontApplication>(
      "front application", forced,
      [&](std::string* why) { return X11FrontApplication::create(*p->runLoop, why); },
      [&] { return std::make_unique<SimFrontApplication>(*p->runLoop); });
  // Where a display is reachable, a window of its own stands for the movie panel.
  p->application = choose<Application>(
      "application", forced, [&](std::string* why) { return X11Application::create(*p->notifications, why); },
      [&] { return std::make_unique<SimApplication>(*p->notifications); });
  p->workspace = choose<Workspace>(
      "workspace", forced, [](std::string*) { return std::make_unique<SpawnWorkspace>(); },
      [] { return std::make_unique<SimWorkspace>(); });
  p->alerts = choose<Alerts>(
      "alerts", forced, [](std::string* why) { return ZenityAlerts::create(why); },
      [] { return std::make_unique<SimAlerts>(); });
  // Preferences are files in the user's preferences folder and the locale is the environment's:
  // nothing outside to reach, so they are always the real ones. No update feed exists.
  LOG_I("user defaults = real (files in the preferences folder)");
  p->userDefaults = std::make_unique<FileUserDefaults>(preferencesFolder());
  LOG_I("software updater = sim (no update feed)");
  p->softwareUpdater = std::make_unique<SimSoftwareUpdater>();
  p->pasteboard = choose<Pasteboard>(
      "pasteboard", forced, [](std::string* why) { return X11Pasteboard::create(why); },
      [] { return std::make_unique<SimPasteboard>(); });
  p->filePanels = choose<FilePanels>(
      "file panels", forced, [](std::string* why) { return ZenityFilePanels::create(why); },
      [] { return std::make_unique<SimFilePanels>(); });

  // --- Keystroke injection and child processes ---
  p->keyboardLayout = choose<KeyboardLayout>(
      "keyboard layout", forced, [](std::string* why) { return XkbKeyboardLayout::create(why); },
      [] { return std::make_unique<SimKeyboardLayout>(); });
  p->keyPoster = choose<KeyPoster>(
      "key posting", forced, [](std::string* why) { return XTestKeyPoster::create(why); },
      [] { return std::make_unique<SimKeyPoster>(); });
  p->childProcesses = choose<ChildProcessLauncher>(
      "child processes", forced,
      [](std::string*) { return std::make_unique<SpawnChildProcessLauncher>(); },
      [] { return std::make_unique<SimChildProcessLauncher>(); });
  // --- end of keystroke injection and child processes ---

  chooseCaptureServices(*p, forced);

  // --- Recording ---
  // A thread paces recordings at the display's rate, whatever the display.
  p->displayLinks = forced ? std::unique_ptr<DisplayLinks>(std::make_unique<SimDisplayLinks>())
                           : std::make_unique<ThreadDisplayLinks>();
  // Without a sound server there is no microphone, as on a machine without one: no recorder.
  p->audioInput = choose<AudioInput>(
      "audio input", forced, [](std::string* why) { return PulseAudioInput::create(why); },
      [] { return SimAudioInput::noDevice(); });
  // --- end of recording ---
  return p;
}

std::unique_ptr<Platform> Platform::simulated(MainBundle bundle, std::shared_ptr<SimNotificationBus> bus) {
  auto p = std::make_unique<Platform>(std::move(bundle));
  p->runLoop = std::make_unique<SimRunLoop>();
  p->notifications = std::make_unique<NotificationCenter>(*p->runLoop);
  p->systemVersion = std::make_unique<SimSystemVersion>();
  p->screens = std::make_unique<SimScreens>();
  p->distributedNotifications = std::make_unique<SimDistributedNotificationCenter>(
      *p->runLoop, bus ? std::move(bus) : std::make_shared<SimNotificationBus>());
  p->application = std::make_unique<SimApplication>(*p->notifications);
  p->filePanels = std::make_unique<SimFilePanels>();
  p->frontApplication = std::make_unique<SimFrontApplication>(*p->runLoop);
  p->workspace = std::make_unique<SimWorkspace>();
  p->alerts = std::make_unique<SimAlerts>();
  p->userDefaults = std::make_unique<SimUserDefaults>();
  p->softwareUpdater = std::make_unique<SimSoftwareUpdater>();
  p->pasteboard = std::make_unique<SimPasteboard>();

  // --- Keystroke injection and child processes ---
  p->keyboardLayout = std::make_unique<SimKeyboardLayout>();
  p->keyPoster = std::make_unique<SimKeyPoster>();
  p->childProcesses = std::make_unique<SimChildProcessLauncher>();
  // --- end of keystroke injection and child processes ---

  p->windowListImage = std::make_unique<SimWindowListImage>(1440, 900);
  p->openGL = std::make_unique<SimOpenGL>(*p->windowListImage);

  // --- Recording ---
  p->displayLinks = std::make_unique<SimDisplayLinks>();
  p->audioInput = std::make_unique<SimAudioInput>();
  // --- end of recording ---
  return p;
}

}  // namespace mirovale

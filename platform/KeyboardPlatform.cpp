// The keyboard program's services. Kept apart from Platform.cpp so that the keyboard program
// links only the backings it uses.

#include "platform/Platform.h"
#include "platform/ServiceChoice.h"
#include "platform/linux/SpawnChildProcessLauncher.h"
#include "platform/linux/SystemRunLoop.h"
#include "platform/linux/X11FrontApplication.h"
#include "platform/linux/X11KeyboardApplication.h"
#include "platform/linux/X11Screens.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/linux/ZenityAlerts.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimChildProcessLauncher.h"
#include "platform/sim/SimFrontApplication.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimScreens.h"

namespace mirovale {

// Builds the keyboard program's services one by one. Each chooseService call gets a label, the
// forced flag, a factory for the system backing that can give a reason through `why`, and a
// factory for the simulated backing.
std::unique_ptr<Platform> Platform::createKeyboard(MainBundle bundle) {
  // Read once and handed to every choice below, so all services get the same answer.
  bool forced = simulationForcedByEnvironment();
  auto p = std::make_unique<Platform>(std::move(bundle));
  // The run loop comes first: the notification center and both front-application backings below
  // are built on it.
  p->runLoop = std::make_unique<SystemRunLoop>();
  // Made before the application service, because both of its backings take this notification
  // center.
  p->notifications = std::make_unique<NotificationCenter>(*p->runLoop);
  p->screens = chooseService<Screens>(
      "screens", forced, [](std::string* why) { return X11Screens::create(why); },
      [] { return std::make_unique<SimScreens>(); });
  // Its factories capture by reference so they can reach the notification center through `p`,
  // which is built by then.
  p->application = chooseService<Application>(
      "application", forced,
      [&](std::string* why) { return X11KeyboardApplication::create(*p->notifications, why); },
      [&] { return std::make_unique<SimApplication>(*p->notifications); });
  p->alerts = chooseService<Alerts>(
      "alerts", forced, [](std::string* why) { return ZenityAlerts::create(why); },
      [] { return std::make_unique<SimAlerts>(); });
  p->frontApplication = chooseService<FrontApplication>(
      "front application", forced,
      [&](std::string* why) { return X11FrontApplication::create(*p->runLoop, why); },
      [&] { return std::make_unique<SimFrontApplication>(*p->runLoop); });
  p->keyboardLayout = chooseService<KeyboardLayout>(
      "keyboard layout", forced, [](std::string* why) { return XkbKeyboardLayout::create(why); },
      [] { return std::make_unique<SimKeyboardLayout>(); });
  p->keyPoster = chooseService<KeyPoster>(
      "key posting", forced, [](std::string* why) { return XTestKeyPoster::create(why); },
      [] { return std::make_unique<SimKeyPoster>(); });
  // The spawn launcher's factory always returns a launcher and leaves `why` untouched.
  p->childProcesses = chooseService<ChildProcessLauncher>(
      "child processes", forced, [](std::string*) { return std::make_unique<SpawnChildProcessLauncher>(); },
      [] { return std::make_unique<SimChildProcessLauncher>(); });
  return p;
}

}  // namespace mirovale

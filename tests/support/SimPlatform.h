#pragma once
// A platform whose every service is its simulation (the simulation column of the platform's
// table of services, on a virtual clock), with each simulation reachable by its own type so that
// a test can script it: `platform->sim.screens().set({})`. A test includes the header of each
// simulation it uses.

#include <memory>

#include "platform/Platform.h"

namespace mirovale {

class SimAlerts;
class SimApplication;
class SimApplicationScripting;
class SimAudioInput;
class SimChildProcessLauncher;
class SimDisplayLinks;
class SimDistributedNotificationCenter;
class SimFilePanels;
class SimFrontApplication;
class SimKeyPoster;
class SimKeyboardLayout;
class SimOpenGL;
class SimPasteboard;
class SimRunLoop;
class SimScreens;
class SimSoftwareUpdater;
class SimSystemVersion;
class SimUserDefaults;
class SimWindowListImage;
class SimWorkspace;

namespace test {

class SimPlatform : public Platform {
 public:
  // `bus` joins other simulated programs; null gives the platform a bus of its own.
  explicit SimPlatform(MainBundle bundle, std::shared_ptr<SimNotificationBus> bus = nullptr);

  // The services as their simulations. Where a test has put another backing in a service's
  // place, that service's accessor throws std::bad_cast.
  class Simulations {
   public:
    explicit Simulations(Platform& platform) : platform_(platform) {}
    SimRunLoop& runLoop() const;
    SimSystemVersion& systemVersion() const;
    SimScreens& screens() const;
    SimDistributedNotificationCenter& distributedNotifications() const;
    SimFrontApplication& frontApplication() const;
    SimApplication& application() const;
    SimWorkspace& workspace() const;
    SimAlerts& alerts() const;
    SimUserDefaults& userDefaults() const;
    SimSoftwareUpdater& softwareUpdater() const;
    SimPasteboard& pasteboard() const;
    SimFilePanels& filePanels() const;
    SimKeyboardLayout& keyboardLayout() const;
    SimKeyPoster& keyPoster() const;
    SimChildProcessLauncher& childProcesses() const;
    SimWindowListImage& windowListImage() const;
    SimOpenGL& openGL() const;
    SimDisplayLinks& displayLinks() const;
    SimAudioInput& audioInput() const;
    SimApplicationScripting& scripting() const;

   private:
    Platform& platform_;
  };
  const Simulations sim{*this};
};

}  // namespace test
}  // namespace mirovale

#pragma once
// The platform services the system runs on, chosen once at start from the table of services in
// Platform.cpp: for each service the real backing when it can reach what it needs, the
// simulation otherwise. MIROVALE_PLATFORM=sim takes the simulations everywhere; MIROVALE_SIMULATE
// takes them for the services it names. The services are only declared here: a file includes the
// header of each service it uses.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MainBundle.h"

namespace mirovale {

class Alerts;
class Application;
class ApplicationScripting;
class AudioInput;
class ChildProcessLauncher;
class DisplayLinks;
class DistributedNotificationCenter;
class FilePanels;
class FrontApplication;
class KeyPoster;
class KeyboardLayout;
class NotificationCenter;
class OpenGL;
class Pasteboard;
class RunLoop;
class Screens;
class SimNotificationBus;
class SoftwareUpdater;
class SystemVersion;
class UserDefaults;
// One service of the table in Platform.cpp: its name and how each backing is made.
struct ServiceRow;
class WindowListImage;
class Workspace;

struct Platform {
  MainBundle bundle;
  std::unique_ptr<RunLoop> runLoop;
  std::unique_ptr<NotificationCenter> notifications;
  std::unique_ptr<DistributedNotificationCenter> distributedNotifications;
  std::unique_ptr<SystemVersion> systemVersion;
  std::unique_ptr<Screens> screens;
  std::unique_ptr<Application> application;
  std::unique_ptr<FilePanels> filePanels;
  std::unique_ptr<FrontApplication> frontApplication;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<Alerts> alerts;
  std::unique_ptr<UserDefaults> userDefaults;
  std::unique_ptr<SoftwareUpdater> softwareUpdater;
  std::unique_ptr<Pasteboard> pasteboard;

  // Keystroke injection and child processes.
  std::unique_ptr<KeyboardLayout> keyboardLayout;
  std::unique_ptr<KeyPoster> keyPoster;
  std::unique_ptr<ChildProcessLauncher> childProcesses;
  // Recording: the display link that paces it and the sound input.
  std::unique_ptr<DisplayLinks> displayLinks;
  std::unique_ptr<AudioInput> audioInput;

  // Screen capture: screen pixels, and the OpenGL context maker whose read-back shows the same
  // screen (declared after the pixels, which it refers to).
  std::unique_ptr<WindowListImage> windowListImage;
  std::unique_ptr<OpenGL> openGL;

  // Scripting of the document applications drawn into. Real here means what Linux has: none of
  // them. MIROVALE_SCRIPTING_WORLD names a fixture of simulated applications to script instead.
  std::unique_ptr<ApplicationScripting> scripting;

  // No services yet: create() and simulated() fill them.
  explicit Platform(MainBundle bundle);
  virtual ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Real backings where reachable; each choice is logged at I.
  static std::unique_ptr<Platform> create(MainBundle bundle);
  // The keyboard program's services, chosen by the same rows as create() chooses them: the run
  // loop, local notifications, screens, the front application, the application (with the
  // keyboard's panel as its real backing), alerts, keyboard layout, key posting and child
  // processes. The others stay empty and are no services of this platform.
  static std::unique_ptr<Platform> createKeyboard(MainBundle bundle);
  // Simulations only, on a virtual clock, for a test to script; `bus` joins other simulated
  // programs. Nothing is logged.
  static std::unique_ptr<Platform> simulated(MainBundle bundle,
                                             std::shared_ptr<SimNotificationBus> bus = nullptr);
  // Whether MIROVALE_PLATFORM asks for the simulations.
  static bool simulationForced();

  // The services by the names the log and MIROVALE_SIMULATE use ("file panels"), in the order
  // they are chosen.
  std::vector<std::string> serviceNames() const;
  // Whether that service was given its simulation. A name that is no service is logged at E.
  bool isSimulated(std::string_view service) const;

 protected:
  // Fills every service with its simulation, as simulated() does.
  void simulateAll(std::shared_ptr<SimNotificationBus> bus);

 private:
  // A backing or a simulation for each row of `table`, in its order.
  static std::unique_ptr<Platform> choose(MainBundle bundle, const std::vector<ServiceRow>& table);

  struct Choice {
    std::string service;
    bool simulated;
  };
  // Nothing for a name that is no service.
  const Choice* choiceOf(std::string_view service) const;

  // Each service in the order it was chosen.
  std::vector<Choice> choices_;
};

}  // namespace mirovale

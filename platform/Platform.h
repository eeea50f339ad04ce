#pragma once
// The platform services the system runs on, chosen once at start: for each service the real
// backing when it can reach what it needs, the simulation otherwise. MIROVALE_PLATFORM=sim takes
// the simulations everywhere.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/AudioInput.h"
#include "platform/ChildProcess.h"
#include "platform/DisplayLink.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FilePanels.h"
#include "platform/FrontApplication.h"
#include "platform/KeyPoster.h"
#include "platform/KeyboardLayout.h"
#include "platform/MainBundle.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenGL.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/SoftwareUpdater.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"
#include "platform/WindowListImage.h"
#include "platform/Workspace.h"

namespace mirovale {

class SimNotificationBus;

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

  explicit Platform(MainBundle b) : bundle(std::move(b)) {}

  // Real backings where reachable; each choice is logged at I.
  static std::unique_ptr<Platform> create(MainBundle bundle);
  // Simulations only, on a virtual clock; `bus` joins other simulated programs.
  static std::unique_ptr<Platform> simulated(MainBundle bundle,
                                             std::shared_ptr<SimNotificationBus> bus = nullptr);
  // Whether MIROVALE_PLATFORM asks for the simulations.
  static bool simulationForced();
};

}  // namespace mirovale

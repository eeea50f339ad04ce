#pragma once
// The keyboard's objects on simulated platform services, in the keyboard bundle of the build,
// with a settings folder of its own and a simulated movie view that plays the keyboard movie.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/movie/FlashSetValue.h"
#include "keyboard/ArgumentDomain.h"
#include "keyboard/Keyboard.h"
#include "platform/Files.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimChildProcessLauncher.h"
#include "platform/sim/SimFrontApplication.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimMovieView.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimScreens.h"
#include "support/LogCapture.h"
#include "support/SimPlatform.h"
#include "support/TempFolder.h"

namespace mirovale::test {

inline std::string keyboardBundlePath() {
  return std::string(MV_APP_DIR) + "/Contents/Resources/MiroValeKeyboard.app";
}

// The build's restart tool: the simulated launcher starts only programs that are there.
inline std::string restartToolPath() { return std::string(MV_APP_DIR) + "/Contents/Resources/Restart"; }

// Every service simulated, the keyboard program's among them.
inline std::unique_ptr<SimPlatform> simulatedKeyboardPlatform(const std::string& bundle) {
  return std::make_unique<SimPlatform>(MainBundle(bundle));
}

inline std::string eventText(const std::string& name, const std::optional<std::string>& value) {
  FlashSetValue event;
  event.setEventName(name);
  event.setElement("Value");
  event.setValue(value);
  return event.toString();
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until the condition holds; false when it does not within the time.
inline bool waitFor(const std::function<bool()>& condition, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = makeTempFolder();
    data = home + "/data";
    mkdir(data.c_str(), 0700);
    platform = simulatedKeyboardPlatform(keyboardBundlePath());
  }
  void TearDown() override {
    keyboard.reset();
    platform.reset();
    removeTree(home);
  }

  // The keyboard with these command-line arguments, its movie view connected.
  Keyboard& make(const std::vector<std::string>& arguments) {
    keyboard = std::make_unique<Keyboard>(*platform, ArgumentDomain(arguments));
    view = std::make_shared<SimMovieView>();
    view->setDelegate(keyboard.get());
    keyboard->setFlashView(view);
    return *keyboard;
  }
  Keyboard& makeWithOptions() { return make({"-settings", data, "-restart", restartToolPath()}); }

  // The keyboard movie sends one event.
  std::string send(const std::string& name, const std::optional<std::string>& value = std::nullopt,
                   const std::string& function = Keyboard::kEventFunction) {
    return view->call(function, {eventText(name, value)});
  }
  void switchTo(const std::optional<std::string>& identifier, pid_t pid) {
    front().switchTo({identifier, pid});
    loop().drain();
  }
  std::vector<SimMovieView::Event> movieEvents() { return view->takeEvents(Keyboard::kCallback); }

  SimRunLoop& loop() { return platform->sim.runLoop(); }
  SimFrontApplication& front() { return platform->sim.frontApplication(); }
  SimKeyPoster& poster() { return platform->sim.keyPoster(); }
  SimChildProcessLauncher& launcher() { return platform->sim.childProcesses(); }
  SimApplication& application() { return platform->sim.application(); }
  SimAlerts& alerts() { return platform->sim.alerts(); }

  std::string home;
  std::string data;
  LogCapture log;
  std::unique_ptr<SimPlatform> platform;
  std::unique_ptr<Keyboard> keyboard;
  std::shared_ptr<SimMovieView> view;
};

}  // namespace mirovale::test

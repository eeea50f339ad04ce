#pragma once
// The main interface loaded on simulated platform services, in a bundle of its own whose
// stand-in plug-in each test may change, with the movie view writing its lines to a string.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Transcript.h"
#include "app/MainInterface.h"
#include "helper/bridge/Helper.h"
#include "helper/library/LibraryArea.h"
#include "platform/Files.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSoftwareUpdater.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimWorkspace.h"
#include "support/LogCapture.h"
#include "support/SimPlatform.h"
#include "support/TempFolder.h"

namespace mirovale::test {

// A bundle like the built one: its Info.plist, the movie placeholder, the built-in lesson and
// the stand-in plug-in with that version ("" writes no version key, nothing no plug-in).
inline std::string makeBundle(const std::string& folder, const std::optional<std::string>& pluginVersion) {
  std::string bundle = folder + "/MiroVale.app";
  std::string resources = bundle + "/Contents/Resources";
  for (const std::string& path : {bundle, bundle + "/Contents", resources}) mkdir(path.c_str(), 0755);
  std::string built = std::string(MV_APP_DIR) + "/Contents";
  copyRegularFile(built + "/Info.plist", bundle + "/Contents/Info.plist", true);
  copyRegularFile(built + "/Resources/MainMenu.swf", resources + "/MainMenu.swf", true);
  copyRegularFile(built + "/Resources/lessons.mrz", resources + "/lessons.mrz", true);
  if (pluginVersion) {
    std::string plugin = resources + "/Flash Player.plugin";
    mkdir(plugin.c_str(), 0755);
    mkdir((plugin + "/Contents").c_str(), 0755);
    std::ofstream info(plugin + "/Contents/Info.plist");
    info << "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Flash Player</string>";
    if (!pluginVersion->empty()) info << "<key>CFBundleShortVersionString</key><string>" << *pluginVersion << "</string>";
    info << "</dict></plist>";
  }
  return bundle;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = makeTempFolder();
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    bundle = makeBundle(home, "10.1.102.64");
    platform = std::make_unique<SimPlatform>(MainBundle(bundle));
  }
  void TearDown() override {
    interface.reset();
    platform.reset();
    removeTree(home);
  }

  // Loads the main interface (controller creation and panel set-up).
  MainInterface& load(const Controller::Options& options = {}) {
    view = std::make_shared<MyFlashView>(out, *platform->runLoop);
    interface = MainInterface::load(*platform, view, options);
    return *interface;
  }
  Controller& controller() { return interface->controller(); }
  std::vector<std::string> lines() const { return transcript(out.str()); }
  void clearLines() { out.str(""); }

  SimRunLoop& loop() { return platform->sim.runLoop(); }
  SimAlerts& alerts() { return platform->sim.alerts(); }
  SimApplication& application() { return platform->sim.application(); }
  SimWorkspace& workspace() { return platform->sim.workspace(); }
  SimUserDefaults& defaults() { return platform->sim.userDefaults(); }
  SimSoftwareUpdater& updater() { return platform->sim.softwareUpdater(); }

  std::string home;
  std::string bundle;
  LogCapture log;
  std::ostringstream out;
  std::unique_ptr<SimPlatform> platform;
  std::shared_ptr<MyFlashView> view;
  std::unique_ptr<MainInterface> interface;
};

}  // namespace mirovale::test

#pragma once
// A dispatcher on simulated platform services, with a simulated movie view that plays the movie.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "helper/HelperAreas.h"
#include "helper/bridge/BridgeCommands.h"
#include "helper/bridge/Helper.h"
#include "helper/bridge/UserFolders.h"
#include "helper/capture/CaptureArea.h"
#include "helper/drawing/DrawingArea.h"
#include "helper/keys/KeysArea.h"
#include "helper/library/LibraryArea.h"
#include "helper/movie/FlashSetValue.h"
#include "platform/Files.h"
#include "platform/sim/SimMovieView.h"
#include "platform/sim/SimRunLoop.h"
#include "support/LogCapture.h"
#include "support/SimPlatform.h"
#include "support/TempFolder.h"

namespace mirovale::test {

// The movie event text of one event, as the movie writes it.
inline std::string eventText(const std::string& name, const std::optional<std::string>& value,
                             const std::string& element = "Value") {
  FlashSetValue event;
  event.setEventName(name);
  event.setElement(element);
  event.setValue(value);
  return event.toString();
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Builds the platform on a fresh preferences folder; tests may change the simulations before
  // calling makeHelper().
  void SetUp() override {
    home = makeTempFolder();
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    platform = std::make_unique<SimPlatform>(MainBundle(MV_APP_DIR));
  }
  void TearDown() override {
    helper.reset();
    removeTree(home);
  }
  std::string preferences() const { return home + "/config"; }

  Helper& makeHelper() {
    helper = std::make_unique<Helper>(*platform, helperAreas());
    view = std::make_shared<SimMovieView>();
    view->setDelegate(helper.get());
    helper->setFlashView(view);
    return *helper;
  }

  // The movie sends one event through "bramteldata"; answers the dispatch result.
  bool send(const std::string& name, const std::optional<std::string>& value = std::nullopt) {
    return helper->runRequest(std::string("bramteldata"), new_args(eventText(name, value)));
  }

  SimRunLoop& loop() { return platform->sim.runLoop(); }
  // The dispatcher's areas.
  BridgeCommands& commands() { return *helper->area<BridgeCommands>(); }
  CaptureArea& capture() { return *helper->area<CaptureArea>(); }
  KeysArea& keys() { return *helper->area<KeysArea>(); }
  DrawingArea& drawing() { return *helper->area<DrawingArea>(); }
  LibraryArea& library() { return *helper->area<LibraryArea>(); }

  std::string home;
  LogCapture log;
  std::unique_ptr<SimPlatform> platform;
  std::unique_ptr<Helper> helper;
  std::shared_ptr<SimMovieView> view;

 private:
  const std::vector<std::string>* new_args(std::string text) {
    args_ = {std::move(text)};
    return &args_;
  }
  std::vector<std::string> args_;
};

}  // namespace mirovale::test

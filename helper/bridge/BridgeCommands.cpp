// The bridge's own commands on the application as a whole and on other programs: restart,
// launching an application, a message in an alert, and the remote-control companion's commands.

#include "helper/bridge/BridgeCommands.h"

#include "helper/bridge/AreaContext.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/Xml.h"

#include <unistd.h>

namespace mirovale {

BridgeCommands::BridgeCommands(AreaContext& context) : context_(context), platform_(context.platform()) {
  using A = EventRow::Argument;
  using T = EventRow::Then;
  using B = BridgeCommands;
  // restartmr quits the program only when restart answers YES, that is, once the restart tool has
  // been launched.
  context.events().add(*this, {
      {"settings", &B::settings, A::Value},
      {"settingslocation", &B::settingsLocation},
      {"launchapp", &B::launchApplication, A::Value},
      {"restartmr", &B::restart, A::Value, T::QuitWhenYes},
      {"popup", &B::showMessage, A::Value},
  });
  // Tells the remote-control companion that this program is on, then listens for its commands.
  platform_.distributedNotifications->post({"MiroValeRemote", "BramtelMiroVale", {{"Status", "On"}}});
  // The observer captures this; the destructor removes it, so no notification reaches a destroyed
  // object.
  remoteObserver_ = platform_.distributedNotifications->addObserver(
      "RemoteMiroVale", std::string("BramtelConnect"),
      [this](const DistributedNotification& notification) { remote(notification); });
}

BridgeCommands::~BridgeCommands() { platform_.distributedNotifications->removeObserver(remoteObserver_); }

bool BridgeCommands::restart(const MovieValue&) {
  LOG_NOT_TESTED();
  auto tool = platform_.bundle.pathForResource("Restart", "");
  // The tool must exist in the bundle's resources and be executable by this process; otherwise the
  // answer is NO and no quit follows.
  if (!tool || access(tool->c_str(), X_OK) != 0) {
    LOG_W("Unable to find the restart tool in %s", platform_.bundle.resourcePath().c_str());
    return false;
  }
  // The tool waits until this program has ended; nobody waits for the tool.
  std::string error;
  // The bundle path is the tool's only argument.
  if (!platform_.workspace->launchApplication(*tool, {platform_.bundle.bundlePath()}, &error)) {
    LOG_W("Unable to start the restart tool %s: %s", tool->c_str(), error.c_str());
    return false;
  }
  return true;
}

bool BridgeCommands::launchApplication(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value) {
    LOG_W("Application path is nil");
    return false;
  }
  // The movie sends XML text, so entities are decoded before the path is used.
  std::string application = decodeXmlText(*value);
  std::string error;
  bool launched = platform_.workspace->launchApplication(application, {}, &error);
  if (!launched) LOG_W("Unable to launch application %s: %s", application.c_str(), error.c_str());
  return launched;
}

bool BridgeCommands::showMessage(const MovieValue& value) {
  Alert alert;
  // With no value the alert shows an empty message; the answer is YES either way, once runModal
  // returns.
  alert.messageText = value ? decodeXmlText(*value) : "";
  platform_.alerts->runModal(alert);
  return true;
}

void BridgeCommands::remote(const DistributedNotification& notification) {
  auto command = notification.userInfo.find("Command");
  // Notifications without a Command entry are ignored.
  if (command == notification.userInfo.end()) return;
  // The command is only ever the event's value.
  try {
    LOG_D("Sending remote command %s to MR", command->second.c_str());
    context_.sendXMLToFlash("DropToolOnTheScreen", "Tool", command->second);
  } catch (...) {
    LOG_E("Error processing remote command");
  }
}

}  // namespace mirovale

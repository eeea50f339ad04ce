#pragma once
// The bridge's own commands, an area of the dispatcher like the others: the movie's settings file,
// launching an application, the restart, a message in an alert, and the remote-control
// companion's commands (announced and observed for as long as the object lives). Main thread only.

#include "helper/bridge/Area.h"
#include "helper/bridge/EventTable.h"
#include "platform/DistributedNotificationCenter.h"

namespace mirovale {

class AreaContext;
struct Platform;

class BridgeCommands : public Area {
 public:
  explicit BridgeCommands(AreaContext& context);
  ~BridgeCommands() override;
  BridgeCommands(const BridgeCommands&) = delete;
  BridgeCommands& operator=(const BridgeCommands&) = delete;

  // ---- Movie settings (BridgeCommandsSettings.cpp) -------------------------------------------
  bool settings(const MovieValue& value);
  bool settingsLocation();

  // ---- Application commands and remote control (BridgeCommands.cpp) --------------------------
  bool launchApplication(const MovieValue& value);
  bool restart(const MovieValue& value);
  bool showMessage(const MovieValue& value);
  void remote(const DistributedNotification& notification);

 private:
  AreaContext& context_;
  Platform& platform_;
  DistributedNotificationCenter::Token remoteObserver_;
};

}  // namespace mirovale

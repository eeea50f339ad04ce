#pragma once
// Distributed notifications as signals on the user's D-Bus session bus, which only that user's
// processes can reach. Every notification is one signal
//   path "/com/bramtel/DistributedNotifications", interface "com.bramtel.DistributedNotification",
//   member "Notification", body (s name, as object, a{ss} userInfo)
// where the object array holds no element for a notification without an object and one element
// otherwise. The bus connection is serviced by a thread of its own ("bus:notify"), which hands
// each received notification to the run loop: observers are called on the main thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/DistributedNotificationCenter.h"
#include "platform/ObserverList.h"
#include "platform/RunLoop.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace mirovale {

class SessionBusNotificationCenter : public DistributedNotificationCenter {
 public:
  static constexpr const char* kPath = "/com/bramtel/DistributedNotifications";
  static constexpr const char* kInterface = "com.bramtel.DistributedNotification";
  static constexpr const char* kMember = "Notification";

  // Connects to the bus at that address (as DBUS_SESSION_BUS_ADDRESS writes it); nothing, with
  // *why, when the bus cannot be reached.
  static std::unique_ptr<SessionBusNotificationCenter> create(RunLoop& loop, const std::string& address,
                                                              std::string* why);
  ~SessionBusNotificationCenter() override;
  SessionBusNotificationCenter(const SessionBusNotificationCenter&) = delete;
  SessionBusNotificationCenter& operator=(const SessionBusNotificationCenter&) = delete;

  // Main thread.
  void post(const DistributedNotification& notification) override;
  Token addObserver(const std::string& name, const std::optional<std::string>& object,
                    Observer observer) override;
  void removeObserver(Token token) override;

 private:
  SessionBusNotificationCenter(RunLoop& loop, sd_bus* bus, int wakeFd);
  bool watch(std::string* why);
  void serve();  // the bus thread
  void wake();
  void receive(sd_bus_message* message);  // the bus thread

  RunLoop& loop_;
  // Guards every use of the connection: the bus thread processes it, the main thread posts.
  std::mutex busMutex_;
  sd_bus* bus_;
  sd_bus_slot* match_ = nullptr;
  int wakeFd_;
  bool stopping_ = false;  // guarded by busMutex_
  std::thread thread_;
  // Added to and removed from on the main thread; the bus thread only hands deliveries to the loop.
  ObserverList<DistributedNotification> observers_;
};

}  // namespace mirovale

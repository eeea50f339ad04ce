#pragma once
// Distributed notifications inside one process: every centre made on the same bus sees what
// any of them posts, on a later turn of its run loop.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/DistributedNotificationCenter.h"
#include "platform/ObserverList.h"
#include "platform/RunLoop.h"

namespace mirovale {

class SimNotificationBus;

class SimDistributedNotificationCenter : public DistributedNotificationCenter {
 public:
  SimDistributedNotificationCenter(RunLoop& loop, std::shared_ptr<SimNotificationBus> bus);
  ~SimDistributedNotificationCenter() override;

  void post(const DistributedNotification& notification) override;
  Token addObserver(const std::string& name, const std::optional<std::string>& object,
                    Observer observer) override;
  void removeObserver(Token token) override;

  // Every notification posted on the bus so far, in order.
  std::vector<DistributedNotification> posted() const;

  void deliver(const DistributedNotification& notification);

 private:
  RunLoop& loop_;
  std::shared_ptr<SimNotificationBus> bus_;
  ObserverList<DistributedNotification> observers_;
};

class SimNotificationBus {
 public:
  void attach(SimDistributedNotificationCenter* center);
  void detach(SimDistributedNotificationCenter* center);
  void post(const DistributedNotification& notification);
  std::vector<DistributedNotification> posted() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SimDistributedNotificationCenter*> centers_;
  std::vector<DistributedNotification> posted_;
};

}  // namespace mirovale

/*
 * Distributed notifications shared by several centers through one SimNotificationBus. A post goes
 * to the bus, which records it and hands it to every attached center, the posting one included.
 * Each center then passes it to its own matching observers on its run loop. Centers attach on
 * construction and detach on destruction.
 */
#include "platform/sim/SimDistributedNotificationCenter.h"

#include <algorithm>

namespace mirovale {

SimDistributedNotificationCenter::SimDistributedNotificationCenter(RunLoop& loop,
                                                                   std::shared_ptr<SimNotificationBus> bus)
    : loop_(loop), bus_(std::move(bus)) {
  bus_->attach(this);
}

SimDistributedNotificationCenter::~SimDistributedNotificationCenter() { bus_->detach(this); }

void SimDistributedNotificationCenter::post(const DistributedNotification& notification) {
  bus_->post(notification);
}

DistributedNotificationCenter::Token SimDistributedNotificationCenter::addObserver(
    const std::string& name, const std::optional<std::string>& object, Observer observer) {
  return observers_.add(
      [name, object](const DistributedNotification& n) {
        // An observer without an object takes every notification of that name; one with an object
        // takes only those whose object equals it.
        return n.name == name && (!object || object == n.object);
      },
      std::move(observer));
}

void SimDistributedNotificationCenter::removeObserver(Token token) { observers_.remove(token); }

std::vector<DistributedNotification> SimDistributedNotificationCenter::posted() const {
  return bus_->posted();
}

void SimDistributedNotificationCenter::deliver(const DistributedNotification& notification) {
  // Observers are not called here; they are reached through deliverLater on this center's own run
  // loop.
  observers_.deliverLater(loop_, notification);
}

void SimNotificationBus::attach(SimDistributedNotificationCenter* center) {
  std::lock_guard<std::mutex> lock(mutex_);
  centers_.push_back(center);
}

void SimNotificationBus::detach(SimDistributedNotificationCenter* center) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes every entry for that center, so a center attached twice is gone after one detach.
  centers_.erase(std::remove(centers_.begin(), centers_.end(), center), centers_.end());
}

void SimNotificationBus::post(const DistributedNotification& notification) {
  // The centers are copied under the lock and called after it is released, so a center's delivery
  // can post again without waiting on the bus lock.
  std::vector<SimDistributedNotificationCenter*> centers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(notification);
    centers = centers_;
  }
  for (auto* center : centers) center->deliver(notification);
}

std::vector<DistributedNotification> SimNotificationBus::posted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Answers a copy, so the caller's list does not change with later posts.
  return posted_;
}

}  // namespace mirovale

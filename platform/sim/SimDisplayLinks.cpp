/*
 * Hand-ticked display links. Each link registers itself as the maker's last link in a shared
 * Registry, and on destruction unregisters only if it is still the last. tick() runs the callback
 * and counts refreshes under the link's own mutex while the link is running.
 */
#include "platform/sim/SimDisplayLinks.h"

namespace mirovale {

SimDisplayLink::SimDisplayLink(double rate, std::shared_ptr<Registry> registry)
    : rate_(rate), registry_(std::move(registry)) {
  std::lock_guard<std::mutex> lock(registry_->mutex);
  registry_->last = this;
}

SimDisplayLink::~SimDisplayLink() {
  std::lock_guard<std::mutex> lock(registry_->mutex);
  if (registry_->last == this) registry_->last = nullptr;
}

bool SimDisplayLink::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  // Each start counts refreshes afresh from zero.
  refreshes_ = 0;
  return true;
}

void SimDisplayLink::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
}

bool SimDisplayLink::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

int SimDisplayLink::tick(int count) {
  int ran = 0;
  for (int i = 0; i < count; ++i) {
    // The lock is taken per tick with the callback inside it, so stop() on another thread waits
    // for a tick in progress and the loop ends before the next one.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || !callback_) break;
    callback_();
    ++refreshes_;
    ++ran;
  }
  return ran;
}

std::uint64_t SimDisplayLink::refreshCount() const {
  // Read inside a tick, which holds the lock already; the tick's own thread is the only writer.
  return refreshes_;
}

void SimDisplayLink::skip(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Skipped refreshes count only while running; a count of zero or less does nothing.
  if (running_ && count > 0) refreshes_ += static_cast<std::uint64_t>(count);
}

std::unique_ptr<DisplayLink> SimDisplayLinks::createWithMainDisplay(std::string* reason) {
  // After setAvailable(false), every create fails with a reason.
  if (!available_) {
    if (reason) *reason = "no display link";
    return nullptr;
  }
  return std::make_unique<SimDisplayLink>(rate_, registry_);
}

SimDisplayLink* SimDisplayLinks::last() const {
  std::lock_guard<std::mutex> lock(registry_->mutex);
  return registry_->last;
}

}  // namespace mirovale

#pragma once
// Display links ticked by hand: tick() runs the callback on the calling thread, standing in for
// the display link's thread. The maker can be told to have no link.

#include <memory>
#include <mutex>

#include "platform/DisplayLink.h"

namespace mirovale {

class SimDisplayLink : public DisplayLink {
 public:
  struct Registry {
    std::mutex mutex;
    SimDisplayLink* last = nullptr;
  };

  SimDisplayLink(double rate, std::shared_ptr<Registry> registry);
  ~SimDisplayLink() override;
  void setOutputCallback(OutputCallback callback) override { callback_ = std::move(callback); }
  bool start() override;
  void stop() override;
  bool isRunning() const override;
  double refreshRate() const override { return rate_; }
  std::uint64_t refreshCount() const override;

  // While running: `count` ticks; answers how many ran.
  int tick(int count = 1);
  // `count` refreshes pass without a tick, as when the tick's thread is held up.
  void skip(int count);

 private:
  double rate_;
  std::shared_ptr<Registry> registry_;
  OutputCallback callback_;
  mutable std::mutex mutex_;  // a tick in progress holds it, so stop() waits for it
  bool running_ = false;
  std::uint64_t refreshes_ = 0;  // under mutex_: refreshes since the start, the ticking one included
};

class SimDisplayLinks : public DisplayLinks {
 public:
  explicit SimDisplayLinks(double rate = 60.0) : rate_(rate), registry_(std::make_shared<SimDisplayLink::Registry>()) {}
  std::unique_ptr<DisplayLink> createWithMainDisplay(std::string* reason) override;
  void setAvailable(bool available) { available_ = available; }
  // The last link made, while it exists.
  SimDisplayLink* last() const;

 private:
  double rate_;
  bool available_ = true;
  std::shared_ptr<SimDisplayLink::Registry> registry_;
};

}  // namespace mirovale

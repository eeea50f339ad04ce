#pragma once
// The display link: a callback once per refresh of the main display, on a thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mirovale {

class DisplayLink {
 public:
  using OutputCallback = std::function<void()>;

  virtual ~DisplayLink() = default;
  // Set while stopped; main thread.
  virtual void setOutputCallback(OutputCallback callback) = 0;
  // Starts ticking; answers NO when the link cannot run. Main thread.
  virtual bool start() = 0;
  // Stops ticking; returns only when no tick runs any more, also when a tick was in progress.
  // Main thread, never from inside a tick.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Ticks a second.
  virtual double refreshRate() const = 0;
  // Inside a tick: the display's refreshes from the link's start to this tick's, those that had
  // no tick (the callback ran late) counted too; so a tick's time is its count over the rate.
  // The tick's thread.
  virtual std::uint64_t refreshCount() const = 0;
};

class DisplayLinks {
 public:
  virtual ~DisplayLinks() = default;
  // A link for the main display, not yet started; nothing, with the reason, when there is none.
  virtual std::unique_ptr<DisplayLink> createWithMainDisplay(std::string* reason) = 0;
};

}  // namespace mirovale

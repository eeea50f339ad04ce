/*
 * Clocks and the timed wait under the queue run loop: now() counts wall-clock seconds from 2001,
 * loopTime() counts steady seconds, and waitUntil() sleeps on wake_ until a loopTime() deadline.
 */
#include "platform/linux/SystemRunLoop.h"

#include <chrono>
#include <cmath>

namespace mirovale {

namespace {
// Seconds between the Unix epoch and the reference date, 1 January 2001 UTC.
constexpr double kReferenceDateUnix = 978307200.0;
}  // namespace

double SystemRunLoop::now() const {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count() - kReferenceDateUnix;
}

double SystemRunLoop::loopTime() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An infinite deadline waits for a notification alone, and a passed deadline returns at once.
// Otherwise one timed wait, which a notification or a spurious wake may end early.
void SystemRunLoop::waitUntil(std::unique_lock<std::mutex>& lock, double deadline) {
  if (std::isinf(deadline)) {
    wake_.wait(lock);
    return;
  }
  double seconds = deadline - loopTime();
  if (seconds <= 0) return;
  wake_.wait_for(lock, std::chrono::duration<double>(seconds));
}

}  // namespace mirovale

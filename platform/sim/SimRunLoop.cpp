#include "platform/sim/SimRunLoop.h"

#include <cmath>

namespace mirovale {

void SimRunLoop::waitUntil(std::unique_lock<std::mutex>& lock, double deadline) {
  if (std::isinf(deadline)) {
    // Nothing is due on the virtual clock: only another thread's post can wake the loop.
    wake_.wait(lock);
    return;
  }
  if (deadline > clock_.load()) clock_.store(deadline);
}

}  // namespace mirovale

#include "platform/linux/X11ServerLoss.h"

#include <X11/Xlib.h>

#include <mutex>

#include "platform/Log.h"

namespace mirovale {

namespace {

// Xlib calls the process-wide handler first, then the display's exit handler. The handler only
// logs and returns; the exit handler of other displays still ends the process, as before.
int logServerLoss(Display* display) {
  LOG_E("Lost the X server %s", DisplayString(display));
  return 0;
}

void markLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

}  // namespace

void surviveServerLoss(Display* display, std::atomic<bool>* lost) {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(logServerLoss); });
  XSetIOErrorExitHandler(display, markLost, lost);
}

}  // namespace mirovale

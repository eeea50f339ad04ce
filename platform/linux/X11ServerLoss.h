#pragma once
// By default Xlib ends the whole process when a display's server goes away. A display given to
// this is lost alone: *lost becomes true, and Xlib's calls on it return at once from then on, so
// the code using it can see the loss and stop. Call on the thread that uses the display.

#include <atomic>

struct _XDisplay;

namespace mirovale {

void surviveServerLoss(_XDisplay* display, std::atomic<bool>* lost);

}  // namespace mirovale

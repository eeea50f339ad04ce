#pragma once
// Bringing a program's panel to the front. The panel is an override-redirect window: no window
// manager manages, lists or focuses it, so the program raises it and gives it the keyboard focus
// itself, as with a menu.

#include <sys/types.h>

struct _XDisplay;

namespace mirovale {

// The topmost viewable override-redirect window of the process (by _NET_WM_PID) among the root
// window's children; 0 when it has none.
unsigned long findPanelWindow(_XDisplay* display, pid_t pid);

// Raises the panel above every other window and gives it the keyboard focus; waits for the
// server.
void raiseAndFocusPanel(_XDisplay* display, unsigned long window);

}  // namespace mirovale

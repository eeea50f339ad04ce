#pragma once
// The window that stands for a program's movie panel on an X display: override-redirect (neither
// placed, decorated nor focused by a window manager), in one colour, named and marked with this
// process's id (_NET_WM_PID), so that key posting and the front application find its program.
// As no window manager lists or focuses it, the program raises it and gives it the keyboard focus
// itself, as with a menu.

#include <X11/Xlib.h>

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/Geometry.h"

namespace mirovale {

// The WM_CLASS instance name of the program's own dialogs (file panels, alerts), which the
// keyboard's panel leaves above itself while they are shown.
inline constexpr const char* kDialogInstanceName = "MiroValeDialog";

// Not mapped yet. 0, with the reason, when the display's default visual is not true colour.
Window createPanelWindow(Display* display, const Rect& frame, const std::uint8_t colour[3], const char* name,
                         std::string* reason);

// The topmost viewable panel of the process (an override-redirect window with its _NET_WM_PID)
// among the root window's children; 0 when it has none.
Window findPanelWindow(Display* display, pid_t pid);

// Raises the panel above every other window and gives it the keyboard focus; waits for the
// server.
void raiseAndFocusPanel(Display* display, Window window);

}  // namespace mirovale

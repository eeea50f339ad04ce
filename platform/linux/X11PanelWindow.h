#pragma once
// The window that stands for a program's movie panel on an X display: override-redirect (neither
// placed, decorated nor focused by a window manager), in one colour, named and marked with this
// process's id (_NET_WM_PID), so that key posting and the front application find its program.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "platform/Geometry.h"

namespace mirovale {

// Not mapped yet. 0, with the reason, when the display's default visual is not true colour.
Window createPanelWindow(Display* display, const Rect& frame, const std::uint8_t colour[3], const char* name,
                         std::string* reason);

}  // namespace mirovale

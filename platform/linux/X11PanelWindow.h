#pragma once
// The window that stands for a program's movie panel on an X display: override-redirect (neither
// placed, decorated nor focused by a window manager), in one colour, named and marked with this
// process's id (_NET_WM_PID), so that key posting and the front application find its program.
// As no window manager lists or focuses it, the program raises it and gives it the keyboard focus
// itself, as with a menu.

#include <X11/Xlib.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Geometry.h"

namespace mirovale {

class X11Connection;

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

// A program's panel on a connection of its own: made and taken away with the object, shown,
// hidden, raised and lowered, each waiting for the server, so that what the panel covers on the
// screen has changed when the call returns. Once the X server has gone no call is made on the
// display any more: each of these does nothing. Main thread only.
class X11PanelWindow {
 public:
  // Not mapped yet, so that its program can mark it first. Nothing, with the reason, when no
  // display can be opened or its default visual is not true colour. `frame` places the panel on
  // a screen of the display's size.
  static std::unique_ptr<X11PanelWindow> create(const char* name, const std::uint8_t colour[3],
                                                Rect (*frame)(int screenWidth, int screenHeight),
                                                std::string* reason);
  ~X11PanelWindow();
  X11PanelWindow(const X11PanelWindow&) = delete;
  X11PanelWindow& operator=(const X11PanelWindow&) = delete;

  Display* display() const;
  Window window() const { return window_; }
  // The X server has gone.
  bool lost() const;

  // Onto the screen: above every other window, or where it was in the stacking.
  void show(bool raised);
  // Off the screen.
  void hide();
  // Above every other window; with the keyboard focus when `focus` (no window manager gives it).
  void raise(bool focus);
  // Below every other window.
  void lower();

 private:
  X11PanelWindow(std::unique_ptr<X11Connection> connection, Window window);

  std::unique_ptr<X11Connection> connection_;
  Window window_;
};

}  // namespace mirovale

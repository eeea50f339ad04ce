#pragma once
// The test's own client of an X display: windows that stand for applications (each carrying a
// process id in _NET_WM_PID, as an application's windows do), the keys they receive, what has
// the focus, and keys typed through XTEST into other programs' windows.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace mirovale::test {

class XClient {
 public:
  using WindowId = unsigned long;

  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  _XDisplay* display() const { return display_; }

  // A top-level window carrying the process id, shown and waited for; it receives keys.
  WindowId showWindow(pid_t pid, const std::string& title = "test window");
  // Asks the window manager to activate the window, as a task bar does.
  void activate(WindowId window);
  // The window the window manager names active (_NET_ACTIVE_WINDOW); 0 when none.
  WindowId activeWindow();
  // Waits until the window manager names the window active; false when it does not in time.
  bool waitUntilActive(WindowId window, double seconds);
  // The process named on the window with the keyboard focus; 0 when it names none.
  pid_t focusedPid();
  pid_t pidOf(WindowId window);

  struct KeyEvent {
    pid_t pid;         // of the window that received it
    unsigned keyCode;  // the X key code
    bool down;
    unsigned state;    // the X modifier mask at the event: the masks below
  };
  // The X protocol's modifier masks (Xlib's ShiftMask and the others, whose header cannot be
  // included beside test frameworks).
  static constexpr unsigned kShiftMask = 1u << 0, kControlMask = 1u << 2, kMod1Mask = 1u << 3, kMod4Mask = 1u << 6;
  // Key events that reach this client's windows, until `count` have come or no event has come
  // for `quietMs`.
  std::vector<KeyEvent> keyEvents(std::size_t count, int quietMs = 2000);

  // Waits for a viewable top-level window of any client whose WM_CLASS class is `className`,
  // other than `other`; 0 when none appears in time.
  WindowId waitForWindowOfClass(const std::string& className, double seconds, WindowId other = 0);
  // Raises the window and gives it the keyboard focus.
  void focus(WindowId window);
  // The text a selection ("CLIPBOARD", "PRIMARY") holds, asked of its owner; nothing when no
  // client answers with text within the time.
  std::optional<std::string> selectionText(const std::string& selection, double seconds);

 private:
  _XDisplay* display_;
};

}  // namespace mirovale::test

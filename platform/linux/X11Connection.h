#pragma once
// One connection to the X display named by DISPLAY, owned by the backing that opened it. X errors
// on it are logged at W instead of ending the program (windows of other programs may vanish
// while we look at them).
//
// Every display of the program is opened by openDisplay: when the X server goes away, Xlib does
// not end the program on the spot (a recording would be left without its end, the preferences
// changed); the loss is handed to ending::request, and the connection fails every later call.

#include <memory>
#include <string>

struct _XDisplay;

namespace mirovale {

// XOpenDisplay with the program's handlers of X errors and of the server going away; nothing
// when it cannot be opened. Any thread.
_XDisplay* openDisplay(const char* name);
// Whether the display's server has gone. Xlib may wait without end in a call on such a display,
// so none is made on it any more, not even to close it. Any thread.
bool isConnectionLost(_XDisplay* display);
// XCloseDisplay, unless the server has gone (the connection is then left as it is).
void closeDisplay(_XDisplay* display);

class X11Connection {
 public:
  // Nothing, with the reason, when DISPLAY is not set or the display cannot be opened.
  static std::unique_ptr<X11Connection> open(std::string* reason);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  _XDisplay* display() const { return display_; }

 private:
  explicit X11Connection(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
};

}  // namespace mirovale

/*
 * Clipboard helpers for tests that drive the xclip tool on the default display (DISPLAY).
 * clipboardOwner opens a fresh connection for each query, and waitForNewClipboardOwner polls it
 * every 10 ms for up to 5 seconds. ClipboardOwnerWatch instead keeps one connection that XFixes
 * tells of each change of the CLIPBOARD owner. XclipCopy starts xclip serving data from a file and
 * is returned only once a new owner shows up; destroying it sends SIGTERM and reaps xclip.
 * xclipPaste runs xclip once to read the clipboard.
 */
#include "support/Xclip.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "support/Programs.h"

namespace mirovale::test {

unsigned long clipboardOwner() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return None;
  Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  XCloseDisplay(display);
  return owner;
}

unsigned long waitForNewClipboardOwner(unsigned long before) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    unsigned long owner = clipboardOwner();
    // None, or the owner seen before starting, does not count as new.
    if (owner != None && owner != before) return owner;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return None;
}

std::unique_ptr<ClipboardOwnerWatch> ClipboardOwnerWatch::start(std::string* reason) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (reason) *reason = "cannot open the display";
    return nullptr;
  }
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
    if (reason) *reason = "the X server has no XFixes";
    XCloseDisplay(display);
    return nullptr;
  }
  XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask);
  // Once the server has answered, every later change of owner is told to this connection.
  XSync(display, False);
  return std::unique_ptr<ClipboardOwnerWatch>(new ClipboardOwnerWatch(display, eventBase));
}

ClipboardOwnerWatch::~ClipboardOwnerWatch() { XCloseDisplay(static_cast<Display*>(display_)); }

unsigned long ClipboardOwnerWatch::waitForNewOwner(double seconds) {
  auto* display = static_cast<Display*>(display_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      // eventBase_ comes from XFixesQueryExtension; XFixes event codes are offsets from it.
      if (event.type != eventBase_ + XFixesSelectionNotify) continue;
      Window owner = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event)->owner;
      // A change to no owner, such as a cleared clipboard, does not end the wait.
      if (owner != None) return owner;
    }
    auto left = std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return None;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    // Sleeps at most the time left, rounded up to whole milliseconds: 0.4 ms left gives 1 ms, not
    // a 0 that would spin.
    poll(&connection, 1, static_cast<int>(std::ceil(left)));
  }
}

std::unique_ptr<XclipCopy> XclipCopy::start(const std::string& target, const std::string& data,
                                            const std::string& scratchFolder) {
  std::string file = scratchFolder + "/xclip-input";
  std::ofstream(file, std::ios::binary) << data;
  // Read before xclip starts, so an owner left over from earlier is not taken for xclip.
  unsigned long before = clipboardOwner();
  // -quiet keeps xclip in the foreground, so that it can be ended by its process id.
  pid_t pid = startProgram({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file});
  if (pid < 0) return nullptr;
  std::unique_ptr<XclipCopy> copy(new XclipCopy(pid));
  // On time-out, `copy` goes out of scope here, and its destructor ends and reaps xclip.
  if (waitForNewClipboardOwner(before) == None) return nullptr;
  return copy;
}

XclipCopy::~XclipCopy() {
  // SIGTERM, then a blocking wait, so no xclip outlives the object.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::optional<std::string> xclipPaste(const std::string& target) {
  return runProgram({"xclip", "-selection", "clipboard", "-o", "-t", target});
}

}  // namespace mirovale::test

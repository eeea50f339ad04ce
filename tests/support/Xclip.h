#pragma once
// xclip as the other program on the clipboard of the display named by DISPLAY: it copies (and
// serves what it copied until it ends or another program copies) and pastes.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace mirovale::test {

class XclipCopy {
 public:
  // xclip copies the data under the target; answers once it holds the clipboard. Nothing when
  // xclip cannot run or does not take the clipboard.
  static std::unique_ptr<XclipCopy> start(const std::string& target, const std::string& data,
                                          const std::string& scratchFolder);
  // Ends xclip, if it still runs.
  ~XclipCopy();
  XclipCopy(const XclipCopy&) = delete;
  XclipCopy& operator=(const XclipCopy&) = delete;

 private:
  explicit XclipCopy(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// What xclip pastes of the target; nothing when the clipboard has nothing of it.
std::optional<std::string> xclipPaste(const std::string& target);

// Waits (5 s at most) until the clipboard's owner is not `before`; the new owner, or 0.
unsigned long waitForNewClipboardOwner(unsigned long before);
unsigned long clipboardOwner();

// Told by the X server (XFixes) when the clipboard changes hands, as clipboard managers are: a
// wait for a new owner that sleeps until it comes, with no connection opened in a loop. The
// watch sees every change after it was made. Made on one thread, it may then wait on another.
class ClipboardOwnerWatch {
 public:
  // Nothing, with the reason, when the display cannot be reached or has no XFixes.
  static std::unique_ptr<ClipboardOwnerWatch> start(std::string* reason);
  ~ClipboardOwnerWatch();
  ClipboardOwnerWatch(const ClipboardOwnerWatch&) = delete;
  ClipboardOwnerWatch& operator=(const ClipboardOwnerWatch&) = delete;

  // Waits until the clipboard has a new owner (from the first change since the watch was made or
  // last waited), `seconds` at most; that owner, or 0 when none came.
  unsigned long waitForNewOwner(double seconds);

 private:
  ClipboardOwnerWatch(void* display, int eventBase) : display_(display), eventBase_(eventBase) {}
  void* display_;
  int eventBase_;
};

}  // namespace mirovale::test

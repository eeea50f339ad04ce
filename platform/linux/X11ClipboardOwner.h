#pragma once
// Owns and serves the X CLIPBOARD selection for this program: a thread "clip:serve" with a
// display connection and a window of its own answers other programs' requests (TARGETS,
// TIMESTAMP, MULTIPLE and the content's targets, larger answers in pieces by INCR) for as long
// as the clipboard is ours. At the end, when a clipboard manager runs, it hands the content over
// (SAVE_TARGETS) so that a copy outlives the program.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/PasteboardContent.h"

struct _XDisplay;

namespace mirovale {

class X11ClipboardServer;

class X11ClipboardOwner {
 public:
  // How long taking the clipboard may take: the server answers in a moment unless it is gone.
  static constexpr int kClaimTimeoutMs = 2000;

  // Starts the thread; nothing, with the reason, when the display cannot be opened.
  static std::unique_ptr<X11ClipboardOwner> start(const std::string& displayName, std::string* reason);
  // Hands the content to a clipboard manager when one runs and the clipboard is still ours,
  // then stops the thread.
  ~X11ClipboardOwner();
  X11ClipboardOwner(const X11ClipboardOwner&) = delete;
  X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

  // Main thread. Replaces the content and takes the clipboard for it; answers whether the
  // clipboard is ours (the server's answer, awaited).
  bool claim(PasteboardContent content);
  // Any thread. Whether the thread still serves (the X server has not gone away).
  bool serving() const;
  // Main thread (and the pasteboard's check of a picture). Changes the content while the
  // clipboard is ours; false (and no change) once another program took it.
  bool change(const std::function<bool(PasteboardContent&)>& change);
  // Main thread. Whether the clipboard is still ours as the X server has it now (the thread may
  // not have heard yet that another program copied): the thread asks the server, and the content
  // is dropped when it is not.
  bool stillOurs();
  // Any thread. The content while the clipboard is ours; nothing otherwise.
  std::optional<PasteboardContent> content() const;
  // The window that owns the clipboard while it is ours.
  unsigned long window() const { return window_; }

 private:
  friend class X11ClipboardServer;
  X11ClipboardOwner() = default;
  void run();
  void wake();
  // Hands memory back to the system once large data has been let go of (freedLarge_).
  void returnFreedMemoryIfLarge();

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable claimed_;
  PasteboardContent content_;
  bool ours_ = false;             // the content is the clipboard's (taken, or being taken)
  std::uint64_t claimsAsked_ = 0;
  std::uint64_t claimsAnswered_ = 0;
  bool lastClaimTaken_ = false;
  std::uint64_t checksAsked_ = 0;
  std::uint64_t checksAnswered_ = 0;
  bool stopAsked_ = false;
  bool freedLarge_ = false;       // large data was let go of since the memory was last handed back
  bool ended_ = false;            // the thread has stopped (server gone, or asked to)

  std::unique_ptr<X11ClipboardServer> server_;
  unsigned long window_ = 0;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace mirovale

/*
 * Owns the X clipboard from a thread of its own. Callers on other threads record requests under
 * mutex_ (numbered claims, numbered ownership checks, a stop) and ring the eventfd. The run loop
 * reads them, drives X11ClipboardServer, and waiters on claimed_ wake when their number has been
 * answered or when the thread has ended.
 */
#include "platform/linux/X11ClipboardOwner.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/linux/X11ClipboardServer.h"
#include "platform/linux/X11Connection.h"

namespace mirovale {

// Each failure closes what was already opened. The thread starts last, after server_ and window_
// are set, so run() finds them in place. window_ is copied here so window() needs no lock.
std::unique_ptr<X11ClipboardOwner> X11ClipboardOwner::start(const std::string& displayName, std::string* reason) {
  Display* display = openDisplay(displayName.c_str());
  if (!display) {
    if (reason) *reason = "cannot open display " + displayName;
    return nullptr;
  }
  // Non-blocking, so the run loop's read can never block. Writes add to one counter, which a
  // single read empties.
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    if (reason) *reason = "no event descriptor";
    closeDisplay(display);
    return nullptr;
  }
  std::unique_ptr<X11ClipboardOwner> owner(new X11ClipboardOwner());
  owner->wakeFd_ = wakeFd;
  owner->server_ = std::make_unique<X11ClipboardServer>(display, *owner);
  owner->window_ = owner->server_->window();
  owner->thread_ = std::thread([o = owner.get()] { o->run(); });
  return owner;
}

// Asking for a stop lets run() start the hand-over and end. The join comes before closing wakeFd_
// because run() polls it. If the thread already ended, the join returns at once.
X11ClipboardOwner::~X11ClipboardOwner() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAsked_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void X11ClipboardOwner::wake() {
  std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) LOG_E("Unable to wake the clipboard's thread");
}

bool X11ClipboardOwner::claim(PasteboardContent content) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_) return false;
  // Judged on the content being replaced, before it is overwritten.
  if (content_.bytes() >= kLargeTransferBytes) freedLarge_ = true;
  content_ = std::move(content);
  ours_ = true;
  // Claims are numbered in order. run() starts only the latest one, so an earlier waiter is
  // satisfied by any answer whose number reaches its own.
  std::uint64_t claim = ++claimsAsked_;
  lock.unlock();
  wake();
  lock.lock();
  // On a timeout or an ended thread the content is dropped and the claim fails.
  bool answered = claimed_.wait_for(lock, std::chrono::milliseconds(kClaimTimeoutMs),
                                    [&] { return claimsAnswered_ >= claim || ended_; });
  lock.unlock();
  // Memory is handed back outside the lock so other threads are not held up by it.
  returnFreedMemoryIfLarge();
  lock.lock();
  if (!answered || ended_) {
    LOG_W("The X server did not let us take the clipboard");
    ours_ = false;
    content_ = PasteboardContent();
    return false;
  }
  return lastClaimTaken_ && ours_;
}

bool X11ClipboardOwner::serving() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !ended_;
}

// The callback runs under mutex_, which is not recursive, so it must not call back into this
// object.
bool X11ClipboardOwner::change(const std::function<bool(PasteboardContent&)>& change) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ours_) return false;
    std::size_t before = content_.bytes();
    changed = change(content_);
    // Data replaced may have been large (the new data's size says nothing of it).
    if (changed && before >= kLargeTransferBytes) freedLarge_ = true;
  }
  returnFreedMemoryIfLarge();
  // The thread may prepare what the new content will be asked for.
  if (changed) wake();
  return changed;
}

// Answers ours_ as it stands after the wait, even when the wait timed out.
bool X11ClipboardOwner::stillOurs() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_ || !ours_) return false;
  std::uint64_t check = ++checksAsked_;
  lock.unlock();
  wake();
  lock.lock();
  // The server answers in a moment unless it is gone.
  claimed_.wait_for(lock, std::chrono::milliseconds(kClaimTimeoutMs), [&] { return checksAnswered_ >= check || ended_; });
  return ours_ && !ended_;
}

void X11ClipboardOwner::returnFreedMemoryIfLarge() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is cleared under the lock, so each freeing of large data is handed back once.
    if (!freedLarge_) return;
    freedLarge_ = false;
  }
  returnFreedMemory();
}

std::optional<PasteboardContent> X11ClipboardOwner::content() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ours_) return std::nullopt;
  return content_;
}

// Each turn handles events, then new claims, pending checks and a stop, then waits on the display
// connection and the eventfd. The loop ends when the server is lost, the hand-over ends, or poll
// fails.
void X11ClipboardOwner::run() {
  setCurrentThreadName("clip:serve");
  X11ClipboardServer& server = *server_;
  std::uint64_t claimsStarted = 0;
  bool handingOver = false;
  while (true) {
    server.processEvents();
    if (server.lost()) break;
    std::uint64_t asked, checks;
    bool stop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked = claimsAsked_;
      checks = checksAsked_;
      stop = stopAsked_;
    }
    // Claims asked in a burst start only once, with the newest number.
    if (asked > claimsStarted) {
      claimsStarted = asked;
      server.startClaim(asked);
    }
    if (checks > 0) {
      bool answered;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answered = checksAnswered_ >= checks;
      }
      if (!answered) {
        // One confirmation answers every check asked up to the count read above.
        server.confirmOwnership();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          checksAnswered_ = checks;
        }
        claimed_.notify_all();
      }
    }
    if (stop && !handingOver) {
      handingOver = true;
      // The hand-over starts once. A false answer ends the loop at once.
      if (!server.startHandOver()) break;
    }
    auto now = X11ClipboardServer::Clock::now();
    if (handingOver && server.handOverFinished(now)) break;
    server.prepareAhead();
    int timeout = server.expire(now);
    // Round trips made since the last look may have queued events that no poll would show.
    if (server.hasQueuedEvents()) timeout = 0;
    pollfd fds[2] = {{server.connection(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // An interrupted poll just goes round again.
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      LOG_E("The clipboard's thread cannot wait: %s", describeError(errno).c_str());
      break;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      // Reading empties the counter so the next poll blocks again; a failed read leaves nothing
      // undone.
      if (read(wakeFd_, &count, sizeof count) < 0) {
        // Nothing to do: the descriptor is only a bell.
      }
    }
  }
  // The display is closed by the thread that used it: after the server is lost, Xlib can close
  // it only there.
  server_.reset();
  {
    // Set after server_ is gone, so waiters woken here never see a thread that still runs.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    ours_ = false;
  }
  claimed_.notify_all();
}

}  // namespace mirovale

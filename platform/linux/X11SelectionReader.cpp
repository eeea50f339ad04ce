/*
 * Reads the CLIPBOARD selection from its owner on a connection of its own, using a small unmapped
 * window as the requestor. convert finds the owner, watches its window for destruction, gets a
 * server time through a property change, asks for the target and waits for SelectionNotify;
 * readProperty then takes the answer whole or, for INCR, piece by piece. Every wait goes through
 * waitForEvent, which polls the X connection and an eventfd so that cancel can end it, and which
 * stops at the owner timeout or at the read deadline set by beginRead. After a failed wait the
 * window is replaced.
 */
#include "platform/linux/X11SelectionReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11SelectionProperty.h"

namespace mirovale {

namespace {

// More targets than any program offers: a longer list is cut there.
constexpr unsigned long kMaxTargets = 1024;

// What matches looks for: the kind of event and the window, plus the one field that singles out
// the expected notice of that kind.
struct Wanted {
  Window window;
  int type;
  Atom atom;      // PropertyNotify: the property
  int state;      // PropertyNotify: new value or deleted
  Time time;      // SelectionNotify: the time of our request
  Window owner;   // DestroyNotify: the owner's window
};

// A DestroyNotify of the watched owner matches whatever was wanted, so an owner that goes away
// ends any wait; with no owner watched, no destroy matches. Any other event needs the wanted type
// and window, and then the right property and state, or the time of the request.
Bool matches(Display*, XEvent* event, XPointer arg) {
  const auto& wanted = *reinterpret_cast<const Wanted*>(arg);
  if (event->type == DestroyNotify) return wanted.owner != None && event->xdestroywindow.window == wanted.owner;
  if (event->type != wanted.type || event->xany.window != wanted.window) return False;
  if (event->type == PropertyNotify) return event->xproperty.atom == wanted.atom && event->xproperty.state == wanted.state;
  if (event->type == SelectionNotify) return event->xselection.time == wanted.time;
  return True;
}

// Matches every event, so that discardEvents empties the queue.
Bool anyEvent(Display*, XEvent*, XPointer) { return True; }

}  // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(const std::string& displayName, std::string* reason) {
  // Non-blocking so that resume can drain it until the read fails; CLOEXEC keeps the descriptor
  // out of child processes.
  int cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancelFd < 0) {
    if (reason) *reason = "no event descriptor";
    return nullptr;
  }
  Display* display = openDisplay(displayName.c_str());
  if (!display) {
    if (reason) *reason = "cannot open display " + displayName;
    // The eventfd is closed again when the display cannot be opened, so neither failure leaks it.
    close(cancelFd);
    return nullptr;
  }
  return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(display, cancelFd));
}

X11SelectionReader::X11SelectionReader(Display* display, int cancelFd) : display_(display), cancelFd_(cancelFd) {
  renewWindow();
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  property_ = XInternAtom(display_, "MIROVALE_SELECTION", False);
  timeProperty_ = XInternAtom(display_, "MIROVALE_TIME", False);
  incr_ = XInternAtom(display_, "INCR", False);
  XFlush(display_);
}

X11SelectionReader::~X11SelectionReader() {
  // On a lost connection no request is sent, but the display and the eventfd are still closed.
  if (!lost()) XDestroyWindow(display_, window_);
  closeDisplay(display_);
  close(cancelFd_);
}

void X11SelectionReader::beginRead() {
  // Each wait of this read also ends by this deadline; readProperty moves it later as INCR pieces
  // arrive.
  readDeadline_ = Clock::now() + std::chrono::milliseconds(kReadLimitMs);
}

void X11SelectionReader::cancel() {
  // The flag stops the next convert or wait loop, and the write to the eventfd wakes a poll that
  // is already blocked.
  cancelled_ = true;
  std::uint64_t one = 1;
  if (write(cancelFd_, &one, sizeof one) < 0) LOG_E("Unable to stop a clipboard read");
}

void X11SelectionReader::resume() {
  std::uint64_t count;
  // The first read returns the whole count and resets it; the next fails because the descriptor is
  // non-blocking, which ends the loop.
  while (read(cancelFd_, &count, sizeof count) > 0) {
  }
  cancelled_ = false;
}

void X11SelectionReader::renewWindow() {
  if (window_ != None) XDestroyWindow(display_, window_);
  // A 1x1 window that is never mapped; PropertyChangeMask makes the server report changes to its
  // properties, which serverTime and INCR transfers wait for.
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  XFlush(display_);
}

bool X11SelectionReader::lost() const { return isConnectionLost(display_); }

unsigned long X11SelectionReader::owner() {
  if (lost()) return None;
  Window owner = XGetSelectionOwner(display_, clipboard_);
  // Checked again because the query itself can be the request that finds the server gone.
  return lost() ? None : owner;
}

void X11SelectionReader::discardEvents() {
  // XSync first brings in every event already sent, so that none left over from an earlier read is
  // taken for an answer to this one.
  XSync(display_, False);
  XEvent event;
  while (XCheckIfEvent(display_, &event, anyEvent, nullptr)) {
  }
}

void X11SelectionReader::watchOwner(unsigned long owner) {
  if (lost()) return;
  // The owner's window may be gone already: that error is expected, not logged. Selected again
  // each time, as a window of a program that ended may have been given to another since.
  X11ErrorTrap trap(display_);
  // The previous owner's window stops reporting only when the owner has changed; the current one
  // is selected every time.
  if (watchedOwner_ != None && watchedOwner_ != owner) XSelectInput(display_, watchedOwner_, NoEventMask);
  if (owner != None) XSelectInput(display_, owner, StructureNotifyMask);
  trap.finish();
  watchedOwner_ = owner;
}

X11SelectionReader::Wait X11SelectionReader::waitForEvent(int type, unsigned long atom, int state, void* event) {
  auto* out = static_cast<XEvent*>(event);
  // For SelectionNotify the caller passes the request's time inside the event it hands in; the
  // other kinds of wait ignore that field.
  Wanted wanted{window_, type, atom, state, out->xselection.time, watchedOwner_};
  // The earlier of the owner's timeout for this one wait and the deadline of the whole read.
  auto deadline = std::min(Clock::now() + std::chrono::milliseconds(kOwnerTimeoutMs), readDeadline_);
  while (!lost()) {
    if (cancelled_) return Wait::Cancelled;
    if (XCheckIfEvent(display_, out, matches, reinterpret_cast<XPointer>(&wanted))) {
      return out->type == DestroyNotify ? Wait::OwnerGone : Wait::Event;
    }
    auto now = Clock::now();
    // Which deadline ran out tells TooLong (the read's) from Silent (the owner's); when both are
    // the same, TooLong wins.
    if (now >= deadline) return deadline == readDeadline_ ? Wait::TooLong : Wait::Silent;
    // One millisecond is added because the cast truncates: with 2.4 ms left, the poll waits 3 ms
    // rather than waking early.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    // An interrupted poll just loops again, while any other poll failure counts as silence.
    // Readiness on either descriptor only re-runs the loop, which checks cancelled_ and the event
    // queue.
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return Wait::Silent;
  }
  return Wait::Lost;
}

// started tells whether an INCR transfer was under way; Event and Lost are logged nowhere here.
void X11SelectionReader::reportWait(Wait wait, const std::string& target, std::size_t bytes, bool started) {
  switch (wait) {
    case Wait::Silent:
      if (started) LOG_W("The clipboard's owner stopped sending after %zu bytes", bytes);
      else LOG_W("The clipboard's owner did not answer for %s", target.c_str());
      break;
    case Wait::TooLong:
      LOG_W("The clipboard's owner took more than %d s for %s: reading given up after %zu bytes",
            kReadLimitMs / 1000, target.c_str(), bytes);
      break;
    case Wait::OwnerGone:
      LOG_W("The clipboard's owner went away while sending %s, after %zu bytes", target.c_str(), bytes);
      break;
    case Wait::Cancelled:
      LOG_D("Reading %s from the clipboard stopped: not wanted any more", target.c_str());
      break;
    case Wait::Event:
    case Wait::Lost:
      break;
  }
}

std::optional<unsigned long> X11SelectionReader::serverTime() {
  // Appending nothing to a property of our own window changes nothing, but the server stamps
  // the notification with its time.
  XChangeProperty(display_, window_, timeProperty_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  // The time stamped on this notice becomes the time of the request in convert, and it is also how
  // the matching SelectionNotify is told apart.
  Wait wait = waitForEvent(PropertyNotify, timeProperty_, PropertyNewValue, &event);
  if (wait != Wait::Event) return std::nullopt;
  return event.xproperty.time;
}

std::optional<std::vector<std::string>> X11SelectionReader::targets() {
  auto answer = convert("TARGETS");
  // Only answers of type ATOM or TARGETS are read as a list of atoms; any other type is refused.
  if (!answer || (answer->type != "ATOM" && answer->type != "TARGETS")) return std::nullopt;
  std::vector<Atom> atoms = atomsOfProperty(answer->data, kMaxTargets);
  return atomNames(display_, atoms);
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::convert(const std::string& target,
                                                                      const PieceHandler& onPiece) {
  if (lost() || cancelled_) return std::nullopt;
  // The queue is emptied before any request of this read is sent.
  discardEvents();
  Window owner = this->owner();
  if (owner == None) return std::nullopt;
  watchOwner(owner);
  auto time = serverTime();
  if (!time) return std::nullopt;
  Atom targetAtom = XInternAtom(display_, target.c_str(), False);
  // Deleted first, so that the property read after the notice holds the owner's new answer and not
  // one left over.
  XDeleteProperty(display_, window_, property_);
  XConvertSelection(display_, clipboard_, targetAtom, property_, window_, *time);
  XEvent event{};
  event.xselection.time = *time;
  Wait wait = waitForEvent(SelectionNotify, None, 0, &event);
  if (wait != Wait::Event) {
    reportWait(wait, target, 0, false);
    // A fresh window, so that an answer that comes late for this request arrives on a window no
    // longer in use.
    if (!lost()) renewWindow();
    return std::nullopt;
  }
  // A property of None means the owner refused the conversion.
  if (event.xselection.property == None) return std::nullopt;
  return readProperty(event.xselection.property, target, onPiece);
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::readProperty(unsigned long property,
                                                                           const std::string& target,
                                                                           const PieceHandler& onPiece) {
  // The first property holds either the whole answer or the INCR marker.
  auto piece = takeProperty(display_, window_, property, kMaxDataBytes);
  if (!piece) {
    LOG_W("Refused clipboard data of more than %zu bytes", kMaxDataBytes);
    renewWindow();
    return std::nullopt;
  }
  if (piece->type == None) return std::nullopt;
  if (piece->type != incr_) {
    // A plain answer reaches onPiece as a single piece before it is returned with the name of its
    // type.
    if (onPiece) onPiece(piece->bytes);
    return Answer{atomName(display_, piece->type), std::move(piece->bytes)};
  }
  // The INCR property holds the owner's idea of the size, a lower bound, or nothing (xclip): room
  // is made at once for that or a large transfer, whichever is more (within the cap), and the
  // pieces are appended without moving what came before.
  auto sizes = atomsOfProperty(piece->bytes, 1);
  std::string data;
  // Room for the announced size, capped at kMaxDataBytes; with no size announced, 0 is passed.
  reserveLargeTransfer(data, std::min<std::size_t>(sizes.empty() ? 0 : sizes[0], kMaxDataBytes));
  // Deleting the INCR property asks for the first piece; deleting each piece for the next; an
  // empty piece ends the transfer.
  Atom type = None;
  while (true) {
    XEvent event{};
    Wait wait = waitForEvent(PropertyNotify, property, PropertyNewValue, &event);
    if (wait != Wait::Event) {
      reportWait(wait, target, data.size(), true);
      if (!lost()) renewWindow();
      return std::nullopt;
    }
    // The cap shrinks by what has arrived, so the total never exceeds kMaxDataBytes: with 10 bytes
    // of room left, a piece of 11 is refused.
    piece = takeProperty(display_, window_, property, kMaxDataBytes - data.size());
    if (!piece) {
      LOG_W("Refused clipboard data of more than %zu bytes", kMaxDataBytes);
      renewWindow();
      return std::nullopt;
    }
    // The notice of the INCR property itself may still be queued: no piece is there yet.
    if (piece->type == None) continue;
    // The answer takes the type of the last nonempty piece; when the first piece is already empty,
    // the type is None and its name is empty.
    if (piece->bytes.empty()) return Answer{atomName(display_, type), std::move(data)};
    type = piece->type;
    if (readDeadline_ != Clock::time_point::max()) {
      // Each piece earns more time at kProgressBytesPerSecond: at a rate of 1000000, a piece of
      // 250000 bytes adds 250 ms. An unlimited deadline is left as it is.
      readDeadline_ += std::chrono::microseconds(piece->bytes.size() * 1000000 / kProgressBytesPerSecond);
    }
    // onPiece sees only the bytes just appended, as a view into data.
    data += piece->bytes;
    // The property is deleted already: the owner makes the next piece meanwhile.
    if (onPiece) onPiece(std::string_view(data).substr(data.size() - piece->bytes.size()));
  }
}

}  // namespace mirovale

/*
 * Misbehaving X clipboard clients for tests, each on its own display connection.
 * FaultyClipboardOwner takes CLIPBOARD in its constructor and, unless it is silent, answers
 * requests on a thread that polls the connection every 20 ms until the destructor sets stop_. Text
 * goes out only by INCR, one byte per PropertyDelete from the reader, with `pause_` between
 * pieces. StallingClipboardReader asks for a target, accepts an INCR answer, deletes the INCR
 * property once and then stops. waitFor is how the reader waits for the events it needs, with a
 * deadline.
 */
#include "support/ClipboardFaults.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "platform/linux/X11ErrorTrap.h"


namespace mirovale::test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for an event of that type on the window (for PropertyNotify: that property newly set)
// for at most `seconds`.
bool waitFor(Display* display, Window window, int type, Atom property, XEvent* event, double seconds) {
  // The double seconds are converted to the clock's own tick, so fractional waits such as 0.5 s
  // keep their precision.
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    while (XCheckTypedWindowEvent(display, window, type, event)) {
      // PropertyNotify events for other properties, or for deletions, are taken off the queue and
      // dropped while the loop looks for a match.
      if (type != PropertyNotify || (event->xproperty.atom == property && event->xproperty.state == PropertyNewValue)) {
        return true;
      }
    }
    // Sleeps until the connection has input or 20 ms pass, so the loop neither spins nor misses
    // the deadline by more than that.
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return false;
}

}  // namespace

FaultyClipboardOwner::FaultyClipboardOwner(Fault fault, std::string text, std::chrono::milliseconds pause)
    : fault_(fault), text_(std::move(text)), pause_(pause) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
  XSetSelectionOwner(display_, clipboard, window_, CurrentTime);
  // XSetSelectionOwner reports no failure, so ownership is confirmed by asking the server back.
  owns_ = XGetSelectionOwner(display_, clipboard) == window_;
  XSync(display_, False);
  // A silent owner starts no thread, so nothing ever reads its requests and readers get no
  // SelectionNotify.
  if (fault_ != Fault::silent) thread_ = std::thread([this] { serve(); });
}

FaultyClipboardOwner::~FaultyClipboardOwner() {
  // serve() checks stop_ on each pass, at most 20 ms apart, so the join returns soon after.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (display_) XCloseDisplay(display_);
}

void FaultyClipboardOwner::serve() {
  Atom targets = XInternAtom(display_, "TARGETS", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom incr = XInternAtom(display_, "INCR", False);
  // The one transfer under way, when `active`.
  struct Transfer {
    bool active = false;
    Window requestor = None;
    Atom property = None;
    std::size_t offset = 0;
    bool asked = false;  // the reader deleted the last piece
    Clock::time_point due;
  } transfer;
  while (!stop_) {
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, 20);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionRequest) {
        // The reader may have given up and gone: its window is then no more.
        X11ErrorTrap trap(display_);
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display_;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // A property of None in the reply refuses the conversion; every target other than TARGETS
        // and UTF8_STRING is refused this way.
        reply.property = None;
        if (request.target == targets) {
          long list[] = {static_cast<long>(targets), static_cast<long>(utf8)};
          XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list), 2);
          reply.property = request.property;
        } else if (request.target == utf8) {
          // Selecting PropertyChangeMask on the requestor's window is what delivers its
          // PropertyDelete events here.
          XSelectInput(display_, request.requestor, PropertyChangeMask);
          long size = static_cast<long>(text_.size());
          // An INCR property holding the total size starts the transfer; the reader deleting it
          // asks for the first piece.
          XChangeProperty(display_, request.requestor, request.property, incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          reply.property = request.property;
          // A new UTF8_STRING request replaces any transfer under way, and `asked` stays false
          // until the reader deletes the property.
          transfer = Transfer{true, request.requestor, request.property, 0, false, Clock::now()};
          ++transfers_;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        trap.finish();
      } else if (event.type == PropertyNotify && transfer.active && event.xproperty.window == transfer.requestor &&
                 event.xproperty.atom == transfer.property && event.xproperty.state == PropertyDelete) {
        transfer.asked = true;
        // The answer to the INCR property's own deletion is due at once; later pieces wait
        // `pause_`. For "ab" with 1000 ms: 'a' at once, 'b' one second later, then the empty piece
        // one more second later.
        transfer.due = Clock::now() + (transfer.offset == 0 ? std::chrono::milliseconds(0) : pause_);
      }
    }
    if (!transfer.active || !transfer.asked || Clock::now() < transfer.due) continue;
    // One byte while text remains; a zero-length piece marks the end of an INCR transfer.
    std::size_t piece = transfer.offset < text_.size() ? 1 : 0;
    {
      X11ErrorTrap trap(display_);
      XChangeProperty(display_, transfer.requestor, transfer.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data() + transfer.offset), static_cast<int>(piece));
      // A failure here means the requestor's window is gone, so no further pieces are sent.
      if (trap.finish() != 0) transfer.active = false;
    }
    transfer.offset += piece;
    transfer.asked = false;
    if (fault_ == Fault::diesMidTransfer) {
      // The sync makes sure the first piece reaches the server before the connection closes.
      XSync(display_, False);
      XCloseDisplay(display_);
      display_ = nullptr;
      return;
    }
    if (piece == 0) transfer.active = false;
  }
}

StallingClipboardReader::StallingClipboardReader(const std::string& target) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window, PropertyChangeMask);
  Atom property = XInternAtom(display_, "MIROVALE_TEST_STALL", False);
  XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False), XInternAtom(display_, target.c_str(), False),
                    property, window, CurrentTime);
  XFlush(display_);
  XEvent event;
  // Waits up to 10 s for the answer; a property of None means the owner refused the target.
  if (!waitFor(display_, window, SelectionNotify, None, &event, 10) || event.xselection.property == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A read of zero length fetches only the type, which tells an INCR answer from a whole one.
  XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  if (type != XInternAtom(display_, "INCR", False)) return;
  // Deleting the INCR property asks for the first piece; the piece is then left where it is.
  XDeleteProperty(display_, window, property);
  XFlush(display_);
  // Waits up to 10 s for a new value of the property, and then never deletes it, which leaves the
  // owner waiting for the next request.
  stalled_ = waitFor(display_, window, PropertyNotify, property, &event, 10);
}

StallingClipboardReader::~StallingClipboardReader() {
  if (display_) XCloseDisplay(display_);
}

}  // namespace mirovale::test

#pragma once
// The serving side of X11ClipboardOwner: its display, its window and everything that only the
// thread "clip:serve" touches (ownership time, answers sent in pieces, the picture made on
// demand, the hand-over to a clipboard manager). Serving thread only, after construction.

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PasteboardContent.h"
#include "platform/linux/X11Connection.h"

namespace mirovale {

class X11ClipboardOwner;

class X11ClipboardServer {
 public:
  using Clock = std::chrono::steady_clock;

  // A reader that takes no piece of a large answer for this long is given up: its window may be
  // gone. Shorter drops readers that are slow to write what they got (a large picture to disk).
  static constexpr std::chrono::milliseconds kTransferTimeout{5000};
  // The hand-over at exit ends when the clipboard manager has said it is done, or asks nothing
  // for kHandOverIdle, and in any case after kHandOverLimit, so that the exit never hangs on a
  // manager that does not finish.
  static constexpr std::chrono::milliseconds kHandOverIdle{2000};
  static constexpr std::chrono::milliseconds kHandOverLimit{20000};
  // Answers larger than this go in pieces of this size (INCR), even where one request could
  // carry more. Measured moving a 33 MB picture between two programs on one machine: pieces of
  // 256 KiB to 1 MiB take 45 ms, 4 MiB 70 ms and 16 MiB 110 ms, since smaller pieces keep the
  // copies in the processor's caches and let both programs and the server work at once. Much
  // smaller pieces cost a round trip each.
  static constexpr std::size_t kMaxPieceBytes = std::size_t{1} << 20;

  X11ClipboardServer(Display* display, X11ClipboardOwner& owner);
  ~X11ClipboardServer();
  X11ClipboardServer(const X11ClipboardServer&) = delete;
  X11ClipboardServer& operator=(const X11ClipboardServer&) = delete;

  Window window() const { return window_; }
  int connection() const { return ConnectionNumber(display_); }
  // The X server went away: no call is made on the display any more.
  bool lost() const { return isConnectionLost(display_); }

  // Handles every event that has arrived.
  void processEvents();
  bool hasQueuedEvents() const { return !lost() && XQLength(display_) > 0; }
  // Begins taking the clipboard for the claim of that number; it is answered to the owner once
  // the server's time stamp for it arrives.
  void startClaim(std::uint64_t claim);
  // Asks the server whether the clipboard is still ours, and drops the content when it is not.
  void confirmOwnership();
  // Starts making the PNG of a TIFF picture just copied, so that the paste that usually follows
  // finds it made or under way.
  void prepareAhead();
  // Begins the hand-over; false when there is nothing to hand over or no manager to take it.
  bool startHandOver();
  bool handOverFinished(Clock::time_point now);
  // Gives up readers that went quiet; the time until the next deadline (-1: none), in ms.
  int expire(Clock::time_point now);

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    PasteboardContent::Data data;
    std::size_t offset = 0;
    Clock::time_point lastActivity;
  };

  void handle(XEvent& event);
  // Another program took the clipboard: what we held is no longer the clipboard's.
  void clipboardTaken();
  void claimTimeArrived(Time time);
  void serve(const XSelectionRequestEvent& request);
  bool serveMultiple(Window requestor, Atom property, const PasteboardContent& content);
  bool convertInto(Window requestor, Atom property, Atom target, const PasteboardContent& content);
  // The data of the content for a target, and its property type; nothing when it has none.
  std::optional<std::pair<Atom, PasteboardContent::Data>> dataFor(const std::string& target,
                                                                  const PasteboardContent& content);
  // The picture in the form of the target (image/tiff or image/png): the data itself when it is
  // in that form, else made from it (waited for while it is being made); nothing when it cannot
  // be made.
  PasteboardContent::Data pictureAs(const std::string& target, const PasteboardContent::Data& picture);
  void startConversion(const std::string& target, const PasteboardContent::Data& picture);
  std::vector<Atom> contentTargets(const PasteboardContent& content);
  void send(Window requestor, Atom property, Atom type, PasteboardContent::Data data);
  void sendNextPiece(Transfer& transfer);
  // Forgets a transfer, finished or given up, and stops watching its reader when it was its last.
  std::vector<Transfer>::iterator endTransfer(std::vector<Transfer>::iterator transfer);
  void propertyDeleted(Window window, Atom property);
  void forgetRequestor(Window requestor);
  Atom atom(const std::string& name);
  const std::string& nameOf(Atom atom);

  Display* display_;
  X11ClipboardOwner& owner_;
  Window window_ = None;
  Atom clipboard_, manager_, targets_, timestamp_, multiple_, incr_, atomPair_, saveTargets_, timeProperty_,
      saveProperty_;
  std::size_t pieceBytes_ = 0;
  std::map<std::string, Atom> atoms_;
  std::map<Atom, std::string> names_;

  bool owned_ = false;
  Time ownedSince_ = CurrentTime;
  std::optional<std::uint64_t> claimWaiting_;
  std::vector<Transfer> transfers_;
  // The other form of the picture last copied, being made or made (nothing when it could not be).
  struct Conversion {
    PasteboardContent::Data picture;
    std::string target;
    std::shared_future<PasteboardContent::Data> made;
  };
  std::optional<Conversion> conversion_;

  bool handingOver_ = false;
  bool handOverDone_ = false;
  Clock::time_point handOverStart_;
  Clock::time_point lastRequest_;
};

}  // namespace mirovale

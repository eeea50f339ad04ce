#pragma once
// Reads the CLIPBOARD selection of another program on a display connection of its own: asks
// the owner to convert it to a target and takes the answer, whole or in pieces (INCR). An owner
// that does not answer, sends nothing more for kOwnerTimeoutMs, takes longer than kReadLimitMs
// in all (and what its data earns at kProgressBytesPerSecond) or goes away leaves nothing, never
// a hang. Answers are capped at kMaxDataBytes.
// One thread at a time (the thread of X11ClipboardReads); cancel() from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace mirovale {

class X11SelectionReader {
 public:
  using Clock = std::chrono::steady_clock;

  // How long one wait for the owner's answer (or for its next piece) lasts. Longer makes a
  // paste from a stuck program keep the movie waiting longer; much shorter fails large
  // pictures from busy programs, which take that long to make their data.
  static constexpr int kOwnerTimeoutMs = 2000;
  // How long one read (its targets and the data of one type) may take in all, however the owner
  // trickles. Longer keeps a paste from a program that sends a byte now and then waiting longer;
  // shorter fails large transfers from a busy program (a 256 MiB picture moves in about a second
  // here, after up to kOwnerTimeoutMs of making it).
  static constexpr int kReadLimitMs = 5000;
  // Data that arrives moves the read's deadline on by its size at this rate, so a large transfer
  // that keeps moving is never cut however slow the machine, while a trickle gains almost
  // nothing. Lower lets a slow trickle keep a paste waiting longer; higher cuts large transfers
  // from a busy program.
  static constexpr std::size_t kProgressBytesPerSecond = std::size_t{1} << 20;
  // Data from other programs is outside input: more than this is refused, not read.
  static constexpr std::size_t kMaxDataBytes = std::size_t{256} << 20;

  struct Answer {
    std::string type;  // the property type the owner gave, like "UTF8_STRING"
    std::string data;
  };

  // Nothing, with the reason, when the display cannot be opened.
  static std::unique_ptr<X11SelectionReader> open(const std::string& displayName, std::string* reason);
  ~X11SelectionReader();
  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  // Begins a read: the requests until the next beginRead share one deadline, kReadLimitMs on.
  void beginRead();
  // Any thread: every wait ends at once, now and until resume(), as if the owner had gone.
  void cancel();
  void resume();

  // The owner's window, 0 when the selection has none (or the display is gone).
  unsigned long owner();
  // The targets the owner offers; nothing when it has none or does not answer.
  std::optional<std::vector<std::string>> targets();
  // Sees an answer's bytes as they arrive, in order, each piece once the owner has been asked for
  // the next, so that work on them goes on while the owner sends more.
  using PieceHandler = std::function<void(std::string_view)>;
  // The selection converted to the target; nothing when the owner refuses, does not answer in
  // time, goes away or sends more than kMaxDataBytes (after some pieces, maybe).
  std::optional<Answer> convert(const std::string& target, const PieceHandler& onPiece = {});

 private:
  // How a wait ended.
  enum class Wait { Event, Silent, TooLong, OwnerGone, Cancelled, Lost };

  X11SelectionReader(_XDisplay* display, int cancelFd);
  // A time stamp of the server's clock, to tell this request's answer from late ones.
  std::optional<unsigned long> serverTime();
  // Waits for an event on our window of that type (and, for property events, that atom and
  // state) until the owner's time is up.
  Wait waitForEvent(int type, unsigned long atom, int state, void* event);
  // Logs why a wait for the owner ended without its answer; `bytes` read so far, or `target`.
  void reportWait(Wait wait, const std::string& target, std::size_t bytes, bool started);
  // The answer in the property, taken piece by piece when the owner sends it so (INCR).
  std::optional<Answer> readProperty(unsigned long property, const std::string& target, const PieceHandler& onPiece);
  // Selects (or stops selecting) the owner window's end, so that a wait learns of it at once.
  void watchOwner(unsigned long owner);
  void discardEvents();
  // The X server went away: no call is made on the display any more.
  bool lost() const;
  // A fresh window for later requests: an owner still sending to an abandoned transfer writes
  // to a window that is gone, never into a later answer.
  void renewWindow();

  _XDisplay* display_;
  int cancelFd_;
  std::atomic<bool> cancelled_{false};
  Clock::time_point readDeadline_ = Clock::time_point::max();
  unsigned long window_ = 0;
  unsigned long watchedOwner_ = 0;
  unsigned long clipboard_ = 0;
  unsigned long property_ = 0;
  unsigned long timeProperty_ = 0;
  unsigned long incr_ = 0;
};

}  // namespace mirovale

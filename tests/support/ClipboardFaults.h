#pragma once
// Programs on the X clipboard of the display named by DISPLAY that misbehave, for the tests of
// what reads from them or serves them. Each is a client of its own: an owner that never answers,
// one that sends its text a byte at a time, one that goes away in the middle of sending, and a
// reader that stops taking an answer it asked for in pieces.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

struct _XDisplay;

namespace mirovale::test {

class FaultyClipboardOwner {
 public:
  enum class Fault {
    // Owns the clipboard and reads no request.
    silent,
    // Offers UTF8_STRING and sends the text in pieces (INCR) of one byte, `pause` apart.
    trickles,
    // Offers UTF8_STRING, sends the first piece of the text and ends its connection.
    diesMidTransfer,
  };

  // Takes the clipboard; owns() says whether it could.
  // The pause stays well below the readers' wait for a piece (2 s), so that only a limit on the
  // whole read ends a trickle.
  FaultyClipboardOwner(Fault fault, std::string text, std::chrono::milliseconds pause = std::chrono::milliseconds(1000));
  ~FaultyClipboardOwner();
  FaultyClipboardOwner(const FaultyClipboardOwner&) = delete;
  FaultyClipboardOwner& operator=(const FaultyClipboardOwner&) = delete;

  bool owns() const { return owns_; }
  // Requests for the text it has begun to answer.
  int transfersStarted() const { return transfers_; }

 private:
  void serve();

  Fault fault_;
  std::string text_;
  std::chrono::milliseconds pause_;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> transfers_{0};
  std::thread thread_;
};

class StallingClipboardReader {
 public:
  // Asks the clipboard's owner for the target; when the answer comes in pieces, takes the first
  // and then no more. stalled() says whether it got that far.
  explicit StallingClipboardReader(const std::string& target);
  // Ends its connection, which ends the transfer for the owner.
  ~StallingClipboardReader();
  StallingClipboardReader(const StallingClipboardReader&) = delete;
  StallingClipboardReader& operator=(const StallingClipboardReader&) = delete;

  bool stalled() const { return stalled_; }

 private:
  _XDisplay* display_ = nullptr;
  bool stalled_ = false;
};

}  // namespace mirovale::test

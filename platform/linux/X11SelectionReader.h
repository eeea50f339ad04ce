#pragma once
// Reads the CLIPBOARD selection of another program on a display connection of its own: asks
// the owner to convert it to a target and takes the answer, whole or in pieces (INCR). Each wait
// for the owner lasts at most kOwnerTimeoutMs: an owner that does not answer, or dies, leaves
// nothing, never a hang. Answers are capped at kMaxDataBytes. Main thread only.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace mirovale {

class X11SelectionReader {
 public:
  // How long one wait for the owner's answer (or for its next piece) lasts. Longer makes a
  // paste from a stuck program keep the movie waiting longer; much shorter fails large
  // pictures from busy programs, which take that long to make their data.
  static constexpr int kOwnerTimeoutMs = 2000;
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

  // The owner's window, 0 when the selection has none (or the display is gone).
  unsigned long owner();
  // The targets the owner offers; nothing when it has none or does not answer.
  std::optional<std::vector<std::string>> targets();
  // The selection converted to the target; nothing when the owner refuses, does not answer in
  // time or sends more than kMaxDataBytes.
  std::optional<Answer> convert(const std::string& target);

 private:
  explicit X11SelectionReader(_XDisplay* display);
  // A time stamp of the server's clock, to tell this request's answer from late ones.
  std::optional<unsigned long> serverTime();
  // Waits for an event on our window of that type (and, for property events, that atom and
  // state) until the owner's time is up.
  bool waitForEvent(int type, unsigned long atom, int state, void* event);
  std::optional<Answer> readProperty(unsigned long property);
  std::optional<Answer> readIncremental(unsigned long property, std::string type);
  void discardEvents();
  // The X server went away: no call is made on the display any more.
  bool lost() const;
  // A fresh window for later requests: an owner still sending to an abandoned transfer writes
  // to a window that is gone, never into a later answer.
  void renewWindow();

  _XDisplay* display_;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0;
  unsigned long property_ = 0;
  unsigned long timeProperty_ = 0;
  unsigned long incr_ = 0;
};

}  // namespace mirovale

#pragma once
// The general pasteboard as the X CLIPBOARD selection, shared with every other program on the
// display (X11ClipboardTargets.h says how each type travels). What this program copies is served
// by X11ClipboardOwner's thread and read back from memory while the clipboard is ours; what
// others copied is read from them by X11SelectionReader on the thread of X11ClipboardReads.
// Main thread only, but for the `done` of readFirstAvailable, which runs on "clip:read".

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/PasteboardContent.h"

namespace mirovale {

class X11ClipboardOwner;
class X11ClipboardReads;
class X11SelectionReader;

class X11Pasteboard : public Pasteboard {
 public:
  // Nothing, with the reason, when DISPLAY names no display that can be opened.
  static std::unique_ptr<X11Pasteboard> create(std::string* reason);
  // Ends the reads under way, then hands what we copied to a clipboard manager, when one runs,
  // before the connections close.
  ~X11Pasteboard() override;

  bool declareTypes(const std::vector<std::string>& types) override;
  bool setData(const std::string& type, std::string data) override;
  // Takes the clipboard with the copy's content already in place, as xclip does: a reader that
  // sees us as the owner (XFixes, a clipboard manager) asks at once and finds every target.
  bool offerCopy() override;
  // These two wait for the reads asked before them.
  std::vector<std::string> types() override;
  std::optional<std::string> dataForType(const std::string& type) override;
  void readFirstAvailable(std::vector<std::string> candidates, FoundHandler done) override;
  void cancelReads() override;

 private:
  X11Pasteboard(std::unique_ptr<X11ClipboardOwner> owner, std::unique_ptr<X11SelectionReader> reader);
  // What the clipboard offers, looked at once per read: our own content while the display
  // says the clipboard is still ours, else the owner's targets.
  struct Offer {
    std::optional<PasteboardContent> own;
    std::vector<std::string> targets;
  };
  // Reading thread.
  Offer offerOn(X11SelectionReader& reader);
  static std::vector<std::string> typesOf(const Offer& offer);
  // Takes the picture off again unless it reads whole; the check runs meanwhile.
  void checkPicture(const PasteboardContent::Data& png);
  // With `pngReadsWhole`, a picture that arrives as a PNG file is checked as its pieces come in,
  // and the answer said there.
  static std::optional<std::string> dataOf(X11SelectionReader& reader, const Offer& offer, const std::string& type,
                                           bool* pngReadsWhole = nullptr);

  std::unique_ptr<X11ClipboardOwner> owner_;
  std::unique_ptr<X11ClipboardReads> reads_;
  // The copy declared and not yet offered.
  std::optional<PasteboardContent> copy_;
  // The checks of PNGs set as the picture, each on a thread of its own ("clip:check") while the
  // picture is already on offer: one takes about as long as serving the picture. A copy never
  // waits for the check of an earlier one; the end stops those under way.
  struct PictureCheck {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop, done;
  };
  std::vector<PictureCheck> pictureChecks_;
};

}  // namespace mirovale

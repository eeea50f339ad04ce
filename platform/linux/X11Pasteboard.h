#pragma once
// The general pasteboard as the X CLIPBOARD selection, shared with every other program on the
// display (X11ClipboardTargets.h says how each type travels). What this program copies is served
// by X11ClipboardOwner's thread and read back from memory while the clipboard is ours; what
// others copied is read from them by X11SelectionReader. Main thread only.

#include <memory>
#include <string>

#include "platform/Pasteboard.h"
#include "platform/PasteboardContent.h"

namespace mirovale {

class X11ClipboardOwner;
class X11SelectionReader;

class X11Pasteboard : public Pasteboard {
 public:
  // Nothing, with the reason, when DISPLAY names no display that can be opened.
  static std::unique_ptr<X11Pasteboard> create(std::string* reason);
  // Hands what we copied to a clipboard manager, when one runs, before the connections close.
  ~X11Pasteboard() override;

  bool declareTypes(const std::vector<std::string>& types) override;
  bool setData(const std::string& type, std::string data) override;
  std::vector<std::string> types() override;
  std::optional<std::string> dataForType(const std::string& type) override;

 private:
  X11Pasteboard(std::unique_ptr<X11ClipboardOwner> owner, std::unique_ptr<X11SelectionReader> reader);
  // Our own content while the display says the clipboard is still ours.
  std::optional<PasteboardContent> ownContent();

  std::unique_ptr<X11ClipboardOwner> owner_;
  std::unique_ptr<X11SelectionReader> reader_;
};

}  // namespace mirovale

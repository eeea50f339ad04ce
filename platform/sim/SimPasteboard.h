#pragma once
// The pasteboard in memory. Tests (and the movie line protocol) put on it what another program
// would have copied, and read what this program copied; it can be told to refuse writes, as a
// pasteboard taken by another program in between does.

#include "platform/Pasteboard.h"
#include "platform/PasteboardContent.h"

namespace mirovale {

class SimPasteboard : public Pasteboard {
 public:
  bool declareTypes(const std::vector<std::string>& types) override;
  bool setData(const std::string& type, std::string data) override;
  std::vector<std::string> types() override { return content_.types(); }
  std::optional<std::string> dataForType(const std::string& type) override;

  // Every declaration so far, in order (a declaration empties the pasteboard).
  std::vector<std::vector<std::string>> declarations;
  // Makes setData answer false and change nothing.
  bool refuseWrites = false;

 private:
  PasteboardContent content_;
};

}  // namespace mirovale

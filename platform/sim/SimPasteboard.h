#pragma once
// The pasteboard in memory. Tests (and the movie line protocol) put on it what another program
// would have copied, and read what this program copied; it can be told to refuse writes, as a
// pasteboard taken by another program in between does, and to hold reads back, as a slow program
// on the other end does.

#include <optional>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/PasteboardContent.h"

namespace mirovale {

class SimPasteboard : public Pasteboard {
 public:
  bool declareTypes(const std::vector<std::string>& types) override;
  bool setData(const std::string& type, std::string data) override;
  bool offerCopy() override;
  std::vector<std::string> types() override { return content_.types(); }
  std::optional<std::string> dataForType(const std::string& type) override;
  // Finds at once, unless reads are held: then the read waits for finishHeldReads().
  void readFirstAvailable(std::vector<std::string> candidates, FoundHandler done) override;
  // Held reads finish with nothing found.
  void cancelReads() override;

  // Every declaration so far, in order (its offer empties the pasteboard).
  std::vector<std::vector<std::string>> declarations;
  // What the last offer put on the pasteboard the moment it took it: what a program that pastes as
  // soon as it sees the new owner finds (its data shared with the pasteboard's).
  std::optional<PasteboardContent> lastOffer;
  // Makes setData and offerCopy answer false and change nothing.
  bool refuseWrites = false;
  // Keeps reads waiting, as for an owner that has not answered yet.
  bool holdReads = false;
  std::size_t heldReads() const { return held_.size(); }
  // The held reads find what the pasteboard holds now, in the order they were asked.
  void finishHeldReads();

 private:
  Found find(const std::vector<std::string>& candidates);
  // A picture's check is made at once here: no other program waits for it.
  void checkPicture();

  PasteboardContent content_;
  // The copy declared and not yet offered.
  std::optional<PasteboardContent> copy_;
  std::vector<std::pair<std::vector<std::string>, FoundHandler>> held_;
};

}  // namespace mirovale

#include "platform/sim/SimPasteboard.h"

namespace mirovale {

bool SimPasteboard::declareTypes(const std::vector<std::string>& types) {
  declarations.push_back(types);
  content_ = PasteboardContent(types);
  return true;
}

bool SimPasteboard::setData(const std::string& type, std::string data) {
  if (refuseWrites) return false;
  bool png = type == kTIFFType && isPngFile(data);
  if (!content_.set(type, std::move(data))) return false;
  // A picture's check is made at once here: no other program waits for it.
  auto set = content_.data(type);
  if (png && !checkedCopiedPng(*set)) content_.takeOff(type, set);
  return true;
}

std::optional<std::string> SimPasteboard::dataForType(const std::string& type) {
  auto data = content_.data(type);
  if (!data) return std::nullopt;
  return *data;
}

Pasteboard::Found SimPasteboard::find(const std::vector<std::string>& candidates) {
  Found found;
  found.type = availableTypeFromArray(candidates);
  if (found.type) found.data = dataForType(*found.type);
  return found;
}

void SimPasteboard::readFirstAvailable(std::vector<std::string> candidates, FoundHandler done) {
  if (holdReads) {
    held_.emplace_back(std::move(candidates), std::move(done));
    return;
  }
  done(find(candidates));
}

void SimPasteboard::finishHeldReads() {
  auto held = std::move(held_);
  held_.clear();
  for (auto& [candidates, done] : held) done(find(candidates));
}

void SimPasteboard::cancelReads() {
  auto held = std::move(held_);
  held_.clear();
  for (auto& read : held) read.second(Found{});
}

}  // namespace mirovale

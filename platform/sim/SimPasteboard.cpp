/*
 * An in-memory pasteboard: a copy is declared, filled with setData and made visible only by
 * offerCopy, while direct setData without a declaration writes straight to the content. Reads
 * either answer at once or wait in a queue until a test finishes or cancels them, and TIFF data
 * that is really an unaccepted PNG is taken off.
 */
#include "platform/sim/SimPasteboard.h"

namespace mirovale {

bool SimPasteboard::declareTypes(const std::vector<std::string>& types) {
  declarations.push_back(types);
  // A new declaration replaces any copy not yet offered.
  copy_ = PasteboardContent(types);
  return true;
}

bool SimPasteboard::setData(const std::string& type, std::string data) {
  if (refuseWrites) return false;
  // While a copy is pending, writes go to it, and the picture check waits for the offer.
  if (copy_) return copy_->set(type, std::move(data));
  if (!content_.set(type, std::move(data))) return false;
  if (type == kTIFFType) checkPicture();
  return true;
}

bool SimPasteboard::offerCopy() {
  if (refuseWrites || !copy_) return false;
  content_ = std::move(*copy_);
  copy_.reset();
  lastOffer = content_;
  checkPicture();
  return true;
}

void SimPasteboard::checkPicture() {
  auto set = content_.data(kTIFFType);
  if (set && isPngFile(*set) && !checkedCopiedPng(*set)) content_.takeOff(kTIFFType, set);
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
  // Moving the queue out first means reads asked from inside a handler wait for the next call
  // instead of running in this pass.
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

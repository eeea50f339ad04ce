#include "platform/sim/SimPasteboard.h"

namespace mirovale {

bool SimPasteboard::declareTypes(const std::vector<std::string>& types) {
  declarations.push_back(types);
  content_ = PasteboardContent(types);
  return true;
}

bool SimPasteboard::setData(const std::string& type, std::string data) {
  if (refuseWrites) return false;
  return content_.set(type, std::move(data));
}

std::optional<std::string> SimPasteboard::dataForType(const std::string& type) {
  auto data = content_.data(type);
  if (!data) return std::nullopt;
  return *data;
}

}  // namespace mirovale

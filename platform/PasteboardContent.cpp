/*
 * Holds data only for declared types, each as a shared immutable string. A pointer that data()
 * hands out stays valid through later set or takeOff calls. takeOff compares pointers, so it
 * removes only the exact data its caller saw.
 */
#include "platform/PasteboardContent.h"

#include <algorithm>

#include "platform/FreedMemory.h"

namespace mirovale {

bool PasteboardContent::set(const std::string& type, std::string data) {
  // An undeclared type is refused before its data is touched.
  if (std::find(declared_.begin(), declared_.end(), type) == declared_.end()) return false;
  // Kept while the pasteboard is ours: no more memory than the data itself.
  releaseUnusedRoom(data);
  data_[type] = std::make_shared<const std::string>(std::move(data));
  return true;
}

std::vector<std::string> PasteboardContent::types() const {
  std::vector<std::string> types;
  for (const auto& type : declared_) {
    // A type declared twice is listed once, at its first place; declared types without data are
    // left out.
    if (data_.count(type) && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

std::size_t PasteboardContent::bytes() const {
  std::size_t total = 0;
  for (const auto& [type, data] : data_) total += data->size();
  return total;
}

bool PasteboardContent::takeOff(const std::string& type, const Data& data) {
  auto it = data_.find(type);
  // Pointers are compared, not bytes: equal data set again is a new pointer, so takeOff refuses
  // it.
  if (it == data_.end() || it->second != data) return false;
  data_.erase(it);
  return true;
}

PasteboardContent::Data PasteboardContent::data(const std::string& type) const {
  auto it = data_.find(type);
  // A type with no data gives a null pointer.
  return it == data_.end() ? nullptr : it->second;
}

}  // namespace mirovale

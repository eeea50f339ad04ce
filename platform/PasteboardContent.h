#pragma once
// What a pasteboard held by this program holds: the declared types in order and the data set for
// each. Copies share the data, so a copy is cheap and a transfer in progress keeps the data it
// sends even when the content changes. Not locked: its owner guards it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirovale {

class PasteboardContent {
 public:
  using Data = std::shared_ptr<const std::string>;

  PasteboardContent() = default;
  explicit PasteboardContent(std::vector<std::string> declared) : declared_(std::move(declared)) {}

  // Replaces the data of a declared type; false for a type not declared.
  bool set(const std::string& type, std::string data);
  // The declared types that have data, in the declared order.
  std::vector<std::string> types() const;
  // Takes a type's data off while it is still `data`; false when the type holds other data.
  bool takeOff(const std::string& type, const Data& data);
  // The data of a type, or nothing.
  Data data(const std::string& type) const;
  bool empty() const { return data_.empty(); }
  // The size of all the data.
  std::size_t bytes() const;

 private:
  std::vector<std::string> declared_;
  std::map<std::string, Data> data_;
};

}  // namespace mirovale

#pragma once
// Property lists in their XML form: the top dictionary of a file, read and written again. Each
// value is kept as the element it was written as, so that values of every type (numbers, texts,
// dates, data, arrays, dictionaries) go back into the file unchanged.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirovale {

class PropertyListValue {
 public:
  static PropertyListValue integer(std::int64_t value);
  // One element's XML text ("<integer>2</integer>"); nothing when it is not one element.
  static std::optional<PropertyListValue> fromXml(const std::string& xml);

  // The element's name: "integer", "real", "string", "true", "dict", ...
  const std::string& kind() const { return kind_; }
  const std::string& xml() const { return xml_; }
  // All text inside the element, decoded.
  const std::string& text() const { return text_; }
  // The value read as an integer, as preferences read a number: an integer as it is, a real
  // cut toward zero, true as 1, a text's leading integer; anything else 0.
  std::int64_t integerValue() const;
  bool isInteger(std::int64_t value) const { return kind_ == "integer" && integerValue() == value; }

  bool operator==(const PropertyListValue& other) const { return xml_ == other.xml_; }

 private:
  std::string kind_;
  std::string text_;
  std::string xml_;
};

using PropertyListDictionary = std::map<std::string, PropertyListValue>;

// The top dictionary of a property list text; nothing, with *error, when it holds none.
std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view text, std::string* error = nullptr);
// The top dictionary of a property list file. Nothing when the file is missing, unreadable or
// holds no property list dictionary; *error says which.
std::optional<PropertyListDictionary> readPropertyListDictionary(const std::string& path, std::string* error = nullptr);
// A property list file's text holding the dictionary.
std::string writePropertyList(const PropertyListDictionary& dictionary);

}  // namespace mirovale

/*
 * Reads the top dictionary of an XML property list into a key-sorted map and writes such a map
 * back as a file's text. Reading goes from path to text, to XML document, to key and value pairs.
 * Each value keeps its element's own XML, and writing emits that XML unchanged beside its key.
 */
#include "platform/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

// A text's leading integer, after white space: "  -12abc" is -12; none is 0.
std::int64_t leadingInteger(const std::string& text) {
  // strtoll sets errno only on failure, so it is cleared first; an overflowing text such as
  // "99999999999999999999" then reads as 0, not as the clamped limit.
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : value;
}

}  // namespace

PropertyListValue PropertyListValue::integer(std::int64_t value) {
  PropertyListValue v;
  v.kind_ = "integer";
  // text_ and xml_ are built together, so integer(2) compares equal to a value parsed from
  // "<integer>2</integer>".
  v.text_ = std::to_string(value);
  v.xml_ = "<integer>" + v.text_ + "</integer>";
  return v;
}

std::optional<PropertyListValue> PropertyListValue::fromXml(const std::string& xml) {
  auto doc = XmlDocument::parse(xml);
  if (!doc || !doc->root()) return std::nullopt;
  PropertyListValue v;
  v.kind_ = doc->root().name().value_or("");
  v.text_ = doc->root().textContent();
  v.xml_ = xml;
  return v;
}

std::int64_t PropertyListValue::integerValue() const {
  if (kind_ == "integer" || kind_ == "string") return leadingInteger(text_);
  if (kind_ == "true") return 1;
  if (kind_ == "real") {
    double value = std::strtod(text_.c_str(), nullptr);
    // Out of range or not a number reads as 0, never as an undefined conversion.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(value);
  }
  return 0;
}

namespace {

std::optional<PropertyListDictionary> dictionaryOf(const XmlDocument& doc, std::string* error) {
  XmlNode root = doc.root();
  auto children = root.childElements();
  if (root.name() != "plist" || children.empty() || children.front().name() != "dict") {
    if (error) *error = "not a property list dictionary";
    return std::nullopt;
  }
  PropertyListDictionary dictionary;
  std::optional<std::string> key;
  // Keys and values pair by order: a key takes the next non-key element. A second key before any
  // value replaces the first, a value with no key before it is skipped, and a repeated key keeps
  // its last value.
  for (XmlNode node : children.front().childElements()) {
    if (node.name() == "key") {
      key = node.textContent();
    } else if (key) {
      // A value whose XML does not parse still uses up its key, so that key is left out of the
      // dictionary.
      if (auto value = PropertyListValue::fromXml(node.toXml())) dictionary.insert_or_assign(*key, *value);
      key.reset();
    }
  }
  return dictionary;
}

}  // namespace

std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view text, std::string* error) {
  std::string parseError;
  auto doc = XmlDocument::parse(text, &parseError);
  if (!doc) {
    if (error) *error = "not XML: " + parseError;
    return std::nullopt;
  }
  return dictionaryOf(*doc, error);
}

std::optional<PropertyListDictionary> readPropertyListDictionary(const std::string& path, std::string* error) {
  if (!pathExists(path)) {
    if (error) *error = "no such file";
    return std::nullopt;
  }
  auto text = readFile(path, error);
  if (!text) return std::nullopt;
  return parsePropertyListDictionary(*text, error);
}

std::string writePropertyList(const PropertyListDictionary& dictionary) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  // The map is sorted, so keys are written in byte order, whatever order the file read had.
  for (const auto& [key, value] : dictionary) {
    // A carriage return written as it is would be read back as a line feed.
    std::string keyText;
    for (char c : escapeXmlText(key)) keyText += c == '\r' ? std::string("&#13;") : std::string(1, c);
    text += "\t<key>" + keyText + "</key>\n\t" + value.xml() + "\n";
  }
  text += "</dict>\n</plist>\n";
  return text;
}

}  // namespace mirovale

// The Flash external-interface call codec of Serializer: "invoke" requests and single values.

#include "helper/movie/Serializer.h"

#include "platform/Log.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace mirovale {
namespace {

// Shortest text that reads back as the same double, always in the C locale ("2", "0.5", "1e+100").
std::string numberText(double number) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

// The leading number of a text, 0 when it does not begin with one. Leading white space and a
// "+" sign are accepted; the locale plays no part.
double leadingNumber(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\n\r\f\v");
  if (i == std::string_view::npos) return 0;
  text.remove_prefix(i);
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double number = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; strtod in the C locale gives
    // the infinity or the zero that the text stands for.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string digits(text.substr(0, static_cast<size_t>(result.ptr - text.data())));
    return strtod_l(digits.c_str(), nullptr, cLocale);
  }
  return result.ec == std::errc() ? number : 0;
}

}  // namespace

XmlNode Serializer::createNodeWithKey(XmlNode parent, const std::string& key, const std::string& value) {
  return parent.addChild(key, value);
}

XmlNode Serializer::writeObject(XmlNode parent, const CallValue& value) {
  return std::visit(
      [&](const auto& v) -> XmlNode {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return parent.addChild("null");
        } else if constexpr (std::is_same_v<T, MiroBoolean>) {
          return parent.addChild(v.value() ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::string>) {
          return createNodeWithKey(parent, "string", v);
        } else if constexpr (std::is_same_v<T, double>) {
          return createNodeWithKey(parent, "number", numberText(v));
        } else if constexpr (std::is_same_v<T, CallList>) {
          return writeArray(parent, &v);
        } else {
          return writeDictionary(parent, &v);
        }
      },
      value.value);
}

XmlNode Serializer::writeArray(XmlNode parent, const CallList* list) {
  if (!list) {
    LOG_W("Array is nil");
    return {};
  }
  XmlNode array = parent.addChild("array");
  for (size_t index = 0; index < list->size(); ++index) {
    XmlNode property = array.addChild("property");
    property.setAttribute("id", std::to_string(index));
    writeObject(property, (*list)[index]);
  }
  return array;
}

XmlNode Serializer::writeDictionary(XmlNode parent, const CallDictionary* dictionary) {
  if (!dictionary) {
    LOG_W("Dictionary is nil");
    return {};
  }
  XmlNode object = parent.addChild("object");
  for (const auto& [key, value] : *dictionary) {
    XmlNode property = object.addChild("property");
    property.setAttribute("id", key);
    writeObject(property, value);
  }
  return object;
}

std::string Serializer::writeFunctionName(const std::string& functionName, const CallList& arguments) {
  auto document = XmlDocument::create("invoke");
  XmlNode invoke = document->root();
  invoke.setAttribute("name", functionName);
  invoke.setAttribute("returntype", "xml");
  XmlNode list = invoke.addChild("arguments");
  for (const CallValue& argument : arguments) writeObject(list, argument);
  return invoke.toXml();
}

std::string Serializer::writeFunctionName(const std::string& functionName, const CallValue& argument) {
  return writeFunctionName(functionName, CallList{argument});
}

std::string Serializer::resultFromObject(const CallValue& value) {
  // The element needs a document to live in; the scratch root is not part of the answer.
  auto document = XmlDocument::create("result");
  return writeObject(document->root(), value).toXml();
}

bool Serializer::readFunction(const std::string& text, std::string* functionName, CallList* arguments,
                              std::string* error) {
  if (error) error->clear();
  // A movie line is bounded by its reader; its values (a copied text) may be larger than the
  // parser's usual limit on one text.
  auto document = XmlDocument::parse(text, error, XmlDocument::kLargeText);
  if (!document) return false;
  XmlNode root = document->root();
  if (!root) return false;
  auto name = root.attribute("name");
  if (!name) {
    LOG_E("Unable to read name");
    if (error) *error = "Unable to read name";
    return false;
  }
  if (functionName) *functionName = *name;
  if (XmlNode list = root.firstChild()) {
    // Only elements are arguments (white space between them is not); an argument that reads as
    // nothing keeps its place, so the others keep their positions.
    CallList read;
    for (XmlNode argument : list.childElements()) read.push_back(readObjectFromNode(argument));
    if (arguments) *arguments = std::move(read);
  }
  return true;
}

CallValue Serializer::objectFromResult(const std::string& text) {
  auto document = XmlDocument::parse(text, nullptr, XmlDocument::kLargeText);
  if (!document) return {};
  return readObjectFromNode(document->root());
}

CallValue Serializer::readObjectFromNode(XmlNode node) {
  if (!node) {
    LOG_W("Node is nil");
    return {};
  }
  const std::string name = node.name().value_or("");
  if (name == "true") return MiroBoolean::booleanWithValue(true);
  if (name == "false") return MiroBoolean::booleanWithValue(false);
  if (name == "null" || name == "undefined") return {};
  if (name == "number") return leadingNumber(node.textContent());
  if (name == "string") return node.textContent();
  if (name == "array") {
    if (auto list = readArrayFromNode(node)) return std::move(*list);
    return {};
  }
  if (name == "object") {
    if (auto dictionary = readDictionaryFromNode(node)) return std::move(*dictionary);
    return {};
  }
  LOG_W("Unhandled node");
  return {};
}

std::optional<CallList> Serializer::readArrayFromNode(XmlNode node) {
  if (!node) {
    LOG_W("Node is nil");
    return std::nullopt;
  }
  if (node.name() != "array" || !node.firstChild()) return std::nullopt;
  CallList list;
  for (XmlNode property : node.childElements()) {
    CallValue value = readObjectFromNode(property.firstChild());
    if (!value.isNothing()) list.push_back(std::move(value));
  }
  return list;
}

std::optional<CallDictionary> Serializer::readDictionaryFromNode(XmlNode node) {
  if (!node) {
    LOG_W("Node is nil");
    return std::nullopt;
  }
  if (node.name() != "object") {
    LOG_W("No dictionary for node");
    return std::nullopt;
  }
  if (!node.firstChild()) return std::nullopt;
  CallDictionary dictionary;
  for (XmlNode property : node.childElements()) {
    CallValue value = readObjectFromNode(property.firstChild());
    auto key = property.attribute("id");
    if (!value.isNothing() && key) dictionary.insert_or_assign(*key, std::move(value));
  }
  return dictionary;
}

}  // namespace mirovale

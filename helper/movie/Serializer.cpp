#include "helper/movie/Serializer.h"

#include "platform/Log.h"

#include <optional>
#include <string_view>

namespace mirovale {

namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// Takes `prefix` off the front of `text`.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes a run of name characters (an element's name begins with a letter or "_") up to `end`.
std::optional<std::string_view> takeName(std::string_view& text, char end, bool element) {
  std::size_t n = 0;
  while (n < text.size() && isNameCharacter(text[n])) ++n;
  if (n == text.size() || text[n] != end) return std::nullopt;
  if (element && (n == 0 || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z') || text[0] == '_'))) {
    return std::nullopt;
  }
  std::string_view name = text.substr(0, n);
  text.remove_prefix(n + 1);
  return name;
}

// <bramtel><flashplayer version="2.0"><event name="N"><E>TEXT</E></event></flashplayer></bramtel>,
// as the movie and FlashSetValue write it: names of plain characters, the value plain character
// data. A copied text of megabytes arrives so; reading it as a document costs several times its
// size and most of a copy's time. Nothing, and the text untouched, for any other text, which
// then takes the document's way (and so its errors). The value is made in the text's own memory.
std::unique_ptr<FlashReturnValue> readPlainEvent(std::string& line) {
  std::string_view text = line;
  if (!take(text, "<bramtel><flashplayer version=\"2.0\"><event name=\"")) return nullptr;
  auto name = takeName(text, '"', false);
  if (!name || !take(text, ">") || !take(text, "<")) return nullptr;
  auto element = takeName(text, '>', true);
  if (!element) return nullptr;
  std::size_t end = text.find('<');
  if (end == std::string_view::npos) return nullptr;
  std::size_t dataStart = static_cast<std::size_t>(text.data() - line.data());
  std::string_view rest = text.substr(end);
  if (!take(rest, "</") || !take(rest, *element) || rest != "></event></flashplayer></bramtel>") return nullptr;
  auto value = std::make_unique<FlashReturnValue>();
  value->setEventName(std::string(*name));
  value->setElement(std::string(*element));
  // An element without text has no value.
  if (end > 0) {
    if (!rewriteXmlContent(line, dataStart, end)) return nullptr;
    value->setValue(std::move(line));
  }
  return value;
}

}  // namespace

std::unique_ptr<FlashReturnValue> Serializer::readArgumentsFromXML(std::string text) {
  if (auto plain = readPlainEvent(text)) return plain;
  return readArgumentsFromDocument(text);
}

std::unique_ptr<FlashReturnValue> Serializer::readArgumentsFromDocument(const std::string& text) {
  std::string error;
  // A movie line is bounded by its reader; its values (a copied text) may be larger than the
  // parser's usual limit on one text.
  auto doc = XmlDocument::parse(text, &error, XmlDocument::kLargeText);
  if (!doc) {
    LOG_E("Error building XML document from string:%s", error.c_str());
    return nullptr;
  }
  auto players = doc->root().xpath("descendant::flashplayer");
  if (!players || players->empty()) {
    LOG_W("Failed to run XPath using descendant::flashplayer");
    return nullptr;
  }
  auto events = players->front().xpath("descendant::event");
  if (!events || events->empty()) {
    LOG_W("Failed to run XPath using descendant::event");
    return nullptr;
  }
  XmlNode event = events->front();
  auto value = std::make_unique<FlashReturnValue>();
  value->setEventName(event.attribute("name"));
  if (XmlNode element = event.firstChild()) {
    value->setElement(element.name());
    if (XmlNode content = element.firstChild()) value->setValue(content.toXml());
  }
  return value;
}

}  // namespace mirovale

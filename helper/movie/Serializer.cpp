#include "helper/movie/Serializer.h"

#include "platform/Log.h"

namespace mirovale {

std::unique_ptr<FlashReturnValue> Serializer::readArgumentsFromXML(const std::string& text) {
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

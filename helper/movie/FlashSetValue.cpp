#include "helper/movie/FlashSetValue.h"

#include <utility>

#include "platform/Xml.h"

namespace mirovale {

std::string FlashSetValue::toString() {
  if (!eventName_) eventName_ = "";
  if (!element_) element_ = "";
  if (!value_) value_ = "";
  FlashSetValue event(*this);
  return event.takeText();
}

std::string FlashSetValue::takeText() {
  if (!eventName_) eventName_ = "";
  if (!element_) element_ = "";
  // Written as the XML writer writes the document, directly: a long value is escaped once, in
  // its own memory, instead of passing through a document and the writer's buffer.
  std::string head = "<bramtel><flashplayer version=\"2.0\"><event name=\"";
  appendXmlAttribute(head, *eventName_);
  head += "\"><" + *element_ + ">";
  std::string text = std::exchange(value_, std::nullopt).value_or("");
  wrapXmlContent(text, head, "</" + *element_ + "></event></flashplayer></bramtel>");
  return text;
}

}  // namespace mirovale

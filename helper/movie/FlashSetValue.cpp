#include "helper/movie/FlashSetValue.h"

#include "platform/Xml.h"

namespace mirovale {

std::string FlashSetValue::toString() {
  if (!eventName_) eventName_ = "";
  if (!element_) element_ = "";
  if (!value_) value_ = "";

  // Written as the XML writer writes the document, directly: a long value is escaped once into
  // the text instead of passing through a document and the writer's buffer.
  std::string text = "<bramtel><flashplayer version=\"2.0\"><event name=\"";
  appendXmlAttribute(text, *eventName_);
  text += "\"><" + *element_ + ">";
  appendXmlContent(text, *value_);
  text += "</" + *element_ + "></event></flashplayer></bramtel>";
  return text;
}

}  // namespace mirovale

#include "helper/movie/FlashSetValue.h"

#include "platform/Xml.h"

namespace mirovale {

std::string FlashSetValue::toString() {
  if (!eventName_) eventName_ = "";
  if (!element_) element_ = "";
  if (!value_) value_ = "";

  auto doc = XmlDocument::create("bramtel");
  XmlNode flashplayer = doc->root().addChild("flashplayer");
  flashplayer.setAttribute("version", "2.0");
  XmlNode event = flashplayer.addChild("event");
  event.setAttribute("name", *eventName_);
  event.addChild(*element_, *value_);
  return doc->root().toXml();
}

}  // namespace mirovale

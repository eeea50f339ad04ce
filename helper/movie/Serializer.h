#pragma once
// Stateless codec of the movie texts: the movie event reader, and the writer and reader of the
// Flash external-interface call text ("invoke" requests and single values).

#include <memory>
#include <optional>
#include <string>

#include "helper/movie/CallValue.h"
#include "helper/movie/FlashReturnValue.h"
#include "platform/Xml.h"

namespace mirovale {

class Serializer {
 public:
  Serializer() = delete;

  // Movie event reader: the first "event" below the first "flashplayer" below the root, or
  // nothing (with one log line) when the text is not such an event.
  // An event in the form the movie writes it (FlashSetValue's, as one line) is read without
  // building a document, with the same answer, its value made in the text's own memory (a text
  // handed over is not copied); any other text is read as a document.
  static std::unique_ptr<FlashReturnValue> readArgumentsFromXML(std::string text);
  // The same reading, always through a document: the reference the shortcut is held to.
  static std::unique_ptr<FlashReturnValue> readArgumentsFromDocument(const std::string& text);

  // External-interface call writer. Elements are built under `parent`, answered as handles.
  static XmlNode createNodeWithKey(XmlNode parent, const std::string& key, const std::string& value);
  static XmlNode writeObject(XmlNode parent, const CallValue& value);
  static XmlNode writeArray(XmlNode parent, const CallList* list);
  static XmlNode writeDictionary(XmlNode parent, const CallDictionary* dictionary);
  // <invoke name="f" returntype="xml"><arguments>...</arguments></invoke>. A CallList is the
  // argument list; one list argument goes to the second overload as CallValue(list).
  static std::string writeFunctionName(const std::string& functionName, const CallList& arguments);
  static std::string writeFunctionName(const std::string& functionName, const CallValue& argument);
  // The XML text of one value's element (every call value has one).
  static std::string resultFromObject(const CallValue& value);

  // External-interface call reader. `arguments` is left untouched when the request has none;
  // an argument that reads as nothing keeps its place as an empty CallValue.
  static bool readFunction(const std::string& text, std::string* functionName, CallList* arguments,
                           std::string* error);
  // Nothing (an empty CallValue) for "null", "undefined" and whatever cannot be read.
  static CallValue objectFromResult(const std::string& text);
  static CallValue readObjectFromNode(XmlNode node);
  static std::optional<CallList> readArrayFromNode(XmlNode node);
  static std::optional<CallDictionary> readDictionaryFromNode(XmlNode node);
};

}  // namespace mirovale

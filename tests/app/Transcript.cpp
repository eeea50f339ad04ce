/*
 * Turns the captured output into lines that tests can compare. A line starting with the
 * BramtelData invoke, whose first argument is a string that reads as event XML, becomes "NAME
 * ELEMENT=VALUE", with missing parts empty and the value decoded. Any line failing one of those
 * steps is kept as it is. indexOf finds the first line with a given beginning.
 */
#include "Transcript.h"

#include <sstream>

#include "helper/movie/Serializer.h"
#include "platform/Xml.h"

namespace mirovale::test {

std::vector<std::string> transcript(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::string name, error;
    CallList arguments;
    if (line.rfind("<invoke name=\"BramtelData\"", 0) == 0 && Serializer::readFunction(line, &name, &arguments, &error) &&
        !arguments.empty()) {
      if (auto* text = std::get_if<std::string>(&arguments.front().value)) {
        if (auto event = Serializer::readArgumentsFromXML(*text)) {
          lines.push_back(event->eventName().value_or("") + " " + event->element().value_or("") + "=" +
                          decodeXmlText(event->value().value_or("")));
          continue;
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

int indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // rfind with position 0 matches only at the very start, so this is a starts-with test.
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace mirovale::test

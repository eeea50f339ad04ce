/*
 * Builds a SimScriptingWorld from an XML fixture: applications become a model tree and a process
 * tree of SimScriptElements filled recursively from child elements and attributes, and script and
 * compiled_script elements become fixed answers. Attribute texts are typed by fixtureValue.
 * Loading goes into a separate world first, so a failing fixture changes nothing.
 */
#include "platform/sim/SimScriptingWorld.h"

#include <cmath>
#include <cstdlib>

#include "platform/Xml.h"

namespace mirovale {

namespace {

// Element and attribute names write a space as "_" ("splitter_group", "view_scale").
std::string spaced(std::string name) {
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  return name;
}

// The whole text must be one finite number: "12abc", "inf" and "nan" give nothing; strtod does
// skip leading whitespace, so " 5" gives 5.
std::optional<double> decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  double number = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !std::isfinite(number)) return std::nullopt;
  return number;
}

bool fillElement(const XmlNode& node, SimScriptElement& element, std::string* error);

// The attributes of an element node: "sim.*" steer the simulation, the others are properties.
bool fillAttributes(const XmlNode& node, SimScriptElement& element, std::string* error) {
  // No attribute list is taken as an element without attributes.
  auto attributes = node.xpath("@*");
  if (!attributes) return true;
  for (const XmlNode& attribute : *attributes) {
    std::string key = attribute.name().value_or("");
    std::string text = attribute.textContent();
    if (key == "sim.inserts") {
      auto value = fixtureValue(text);
      auto* size = std::get_if<std::vector<double>>(&value);
      // Needs a list of exactly two numbers, as "640,480"; one number or text is refused.
      if (!size || size->size() != 2) {
        *error = "sim.inserts needs a width and a height: " + text;
        return false;
      }
      element.inserts = *size;
    } else if (key == "sim.canvas") {
      element.canvas = text == "true";
    } else if (key == "sim.selected") {
      element.selected = text == "true";
    } else if (key == "name") {
      element.properties["name"] = text;
    } else {
      element.properties[spaced(key)] = fixtureValue(text);
    }
  }
  return true;
}

bool fillElement(const XmlNode& node, SimScriptElement& element, std::string* error) {
  if (!fillAttributes(node, element, error)) return false;
  for (const XmlNode& child : node.childElements()) {
    // Child elements become children of this element, recursively; the first failure stops the
    // whole load.
    if (!fillElement(child, element.add(spaced(child.name().value_or(""))), error)) return false;
  }
  return true;
}

bool loadApplication(const XmlNode& node, SimScriptingWorld& world, std::string* error) {
  auto application = std::make_unique<SimScriptedApplication>();
  application->name = node.attribute("name").value_or("");
  if (application->name.empty()) {
    *error = "an application without a name";
    return false;
  }
  application->path = node.attribute("path");
  // A missing id falls back to the name.
  application->identifier = node.attribute("id").value_or(application->name);
  application->running = node.attribute("running").value_or("false") == "true";
  application->model.kind = "application";
  application->model.properties["name"] = application->name;
  application->process.kind = "process";
  application->process.properties["name"] = application->name;
  auto attributes = node.xpath("@*");
  for (const XmlNode& attribute : attributes.value_or(std::vector<XmlNode>{})) {
    std::string key = attribute.name().value_or("");
    // These four are read above and are not model properties.
    if (key == "name" || key == "path" || key == "id" || key == "running") continue;
    application->model.properties[spaced(key)] = fixtureValue(attribute.textContent());
  }
  for (const XmlNode& child : node.childElements()) {
    std::string kind = spaced(child.name().value_or(""));
    // A "process" child fills the application's single process tree; several of them all fill the
    // same one.
    SimScriptElement& target = kind == "process" ? application->process : application->model.add(kind);
    if (!fillElement(child, target, error)) return false;
    // Set after filling so the process carries the application's name over any name attribute.
    if (kind == "process") target.properties["name"] = application->name;
  }
  world.applications.push_back(std::move(application));
  return true;
}

}  // namespace

std::optional<std::string> SimScriptElement::name() const {
  auto it = properties.find("name");
  if (it == properties.end()) return std::nullopt;
  // A name held as a non-text value counts as none.
  if (auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

SimScriptElement& SimScriptElement::add(std::string childKind) {
  // Children are held by pointer, so a reference returned here stays valid when the vector grows.
  children.push_back(std::make_unique<SimScriptElement>());
  children.back()->kind = std::move(childKind);
  return *children.back();
}

ScriptValue fixtureValue(const std::string& text) {
  // "text:5" gives the string "5".
  if (text.rfind("text:", 0) == 0) return text.substr(5);
  if (text == "true") return true;
  if (text == "false") return false;
  // A single number is tried before the list, so "3" is a number and not a one-item list.
  if (auto number = decimal(text)) return *number;
  if (text.find(',') != std::string::npos) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (true) {
      std::size_t comma = text.find(',', start);
      std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      while (!item.empty() && item.front() == ' ') item.erase(0, 1);
      auto number = decimal(item);
      if (!number) return text;
      numbers.push_back(*number);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return numbers;
  }
  return text;
}

bool loadScriptingWorld(std::string_view fixture, SimScriptingWorld& world, std::string* error) {
  std::string parseError;
  auto document = XmlDocument::parse(fixture, &parseError);
  if (!document) {
    *error = "not XML: " + parseError;
    return false;
  }
  XmlNode root = document->root();
  if (root.name() != "scripting") {
    *error = "the root element is not \"scripting\"";
    return false;
  }
  // Filled apart and merged only after every child loaded.
  SimScriptingWorld loaded;
  loaded.uiElementsEnabled = root.attribute("ui_elements_enabled").value_or("true") == "true";
  for (const XmlNode& node : root.childElements()) {
    std::string kind = node.name().value_or("");
    if (kind == "application") {
      if (!loadApplication(node, loaded, error)) return false;
    } else if (kind == "script") {
      ScriptResult answer;
      if (auto result = node.attribute("result")) answer.result = fixtureValue(*result);
      answer.error = node.attribute("error");
      // The same script text given again replaces the earlier answer.
      loaded.scriptAnswers[node.attribute("text").value_or("")] = answer;
    } else if (kind == "compiled_script") {
      loaded.compiledScriptErrors[node.attribute("name").value_or("")] = node.attribute("error").value_or("");
    } else {
      *error = "unknown element \"" + kind + "\"";
      return false;
    }
  }
  world.uiElementsEnabled = loaded.uiElementsEnabled;
  for (auto& application : loaded.applications) world.applications.push_back(std::move(application));
  // Merging keeps the applications already in the world and overwrites answers and errors with the
  // same key.
  for (auto& [text, answer] : loaded.scriptAnswers) world.scriptAnswers[text] = answer;
  for (auto& [name, message] : loaded.compiledScriptErrors) world.compiledScriptErrors[name] = message;
  return true;
}

}  // namespace mirovale

#include "keyboard/KeyboardSettings.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace mirovale::keyboard {

namespace {

// The document of a settings file; nothing (with the reason) when it cannot be read or parsed.
// Read by the rule it is written by: through a link of the user's own, never another's.
std::unique_ptr<XmlDocument> readSettings(const std::string& path, std::string* error) {
  auto text = readRegularFile(path, kMaxSettingsBytes, error, Links::userOnly);
  return text ? XmlDocument::parse(*text, error) : nullptr;
}

// The first "xml" element of a document that also has a "langRef" element, or a null node.
XmlNode languageElement(const XmlDocument& document) {
  auto xmls = document.root().xpath("//xml");
  auto refs = document.root().xpath("//langRef");
  if (!xmls || !refs || xmls->empty() || refs->empty()) return XmlNode();
  return xmls->front();
}

// Makes the language the element's content. A "langRef" element inside it stays, after the
// language: without it the file would name no language at all, now or after later changes.
void replaceLanguage(XmlNode element, const std::string& language) {
  for (XmlNode child : element.children()) {
    auto refs = child.xpath("descendant-or-self::langRef");
    if (!refs || refs->empty()) child.remove();
  }
  element.insertText(0, language);
}

}  // namespace

bool isLanguageCode(std::string_view text) {
  return !text.empty() && text.size() <= kMaxLanguageLength &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

std::string readLanguage(const std::optional<std::string>& folder) {
  if (!folder) return kDefaultLanguage;
  std::string path = joinPath(*folder, kKeyboardSettingsName);
  if (!pathExists(path)) path = joinPath(*folder, kMovieSettingsName);
  if (!pathExists(path)) return kDefaultLanguage;
  std::string error;
  auto document = readSettings(path, &error);
  if (!document) {
    LOG_W("Unable to read %s: %s", path.c_str(), error.c_str());
    return kDefaultLanguage;
  }
  XmlNode element = languageElement(*document);
  XmlNode content = element ? element.firstChild() : XmlNode();
  if (!content) return kDefaultLanguage;
  std::string language = content.textContent();
  if (!isLanguageCode(language)) {
    LOG_W("Not a language code in %s: %s", path.c_str(), language.c_str());
    return kDefaultLanguage;
  }
  return language;
}

bool storeLanguage(const std::optional<std::string>& folder, const std::string& language) {
  if (!folder) return false;
  if (!isLanguageCode(language)) {
    LOG_W("Not a language code: %s", language.c_str());
    return false;
  }
  std::string path = joinPath(*folder, kKeyboardSettingsName);
  std::unique_ptr<XmlDocument> document;
  if (pathExists(path)) {
    std::string error;
    document = readSettings(path, &error);
    if (!document) {
      LOG_W("Unable to read %s: %s", path.c_str(), error.c_str());
      return false;
    }
    XmlNode element = languageElement(*document);
    if (!element) {
      LOG_W("No language element in %s", path.c_str());
      return false;
    }
    replaceLanguage(element, language);
  } else {
    document = XmlDocument::create("bramtel");
    document->root().addChild("langRef").addChild("xml", language);
  }
  std::string error;
  if (!writeFileAtomically(path, document->toString(), &error)) {
    LOG_W("Unable to write %s: %s", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace mirovale::keyboard

/*
 * Helpers for the library document: finding a category by identifier, building the fallback
 * library, adding Media entries, and writing a document only once its text has passed a fresh
 * parse.
 */
#include "helper/library/ImageLibrary.h"

#include "platform/Files.h"
#include "platform/Identifier.h"
#include "platform/Log.h"

namespace mirovale::imagelibrary {

XmlNode findCategory(const XmlNode& node, const std::string& id, bool orSelf) {
  // With orSelf the node is tested before any descendant, so it wins over a descendant with the
  // same ID.
  if (orSelf && node.name() == "Category" && node.attribute("ID") == id) return node;
  for (XmlNode category : node.descendantElements("Category")) {
    if (category.attribute("ID") == id) return category;
  }
  return {};
}

std::unique_ptr<XmlDocument> minimalLibrary() {
  auto document = XmlDocument::create("Category");
  // The fixed root identifier lets findCategory with kRootCategoryID find this root when orSelf is
  // set.
  document->root().setAttribute("ID", kRootCategoryID);
  document->root().setAttribute("label", "untitled");
  return document;
}

XmlNode addMedia(XmlNode category, const std::string& label, const std::string& fileName) {
  XmlNode media = category.addChild("Media");
  media.setAttribute("label", label);
  media.setAttribute("FileName", fileName);
  media.setAttribute("ID", newIdentifier());
  return media;
}

std::string libraryText(const XmlDocument& document) { return document.toString(true, false); }

bool writeLibraryDocument(const XmlDocument& document, const std::string& path, std::string* error) {
  std::string text = libraryText(document);
  XmlCheck check;
  // The check runs on the exact text that is then written, so what lands on disk is what was
  // parsed.
  check.add(text);
  std::string parseError;
  if (!check.finish(&parseError)) {
    if (error) *error = "its text does not parse again (" + parseError + ")";
    return false;
  }
  // Reached only once the check has passed.
  return writeFileAtomically(path, text, error);
}

bool canListPath(const std::string& path) {
  if (isXmlText(path)) return true;
  // The raw name is never logged, only its escaped form.
  LOG_W("Left out, the name cannot be written as XML text: %s", escapedNonXmlText(path).c_str());
  return false;
}

}  // namespace mirovale::imagelibrary

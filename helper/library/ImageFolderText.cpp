/*
 * Writes Media and Category entries straight into the pending text in the document writer's form,
 * each with a fresh identifier, and sends that text to the file and the parse check together, so
 * that finish can tell whether the whole text written parses.
 */
#include "helper/library/ImageFolderText.h"

#include "platform/Identifier.h"

namespace mirovale {

namespace {

// The start of an entry's tag, as the document writer writes it.
void appendLabelledTag(std::string& out, std::string_view element, std::string_view label) {
  out += '<';
  out += element;
  out += " label=\"";
  appendXmlAttribute(out, label);
  out += '"';
}

}  // namespace

void ImageFolderText::media(std::string_view name, std::string_view path) {
  appendLabelledTag(text_, "Media", name);
  text_ += " FileName=\"";
  appendXmlAttribute(text_, path);
  text_ += "\" ID=\"" + newIdentifier() + "\"/>";
  // Checked after each Media entry, so the pending text stays near one piece however many pictures
  // a folder holds.
  sendWhenLarge();
}

void ImageFolderText::newCategory(const PictureFolderTree& tree, const PictureFolderTree::Folder& folder,
                                  const std::string& path) {
  if (!folder.holdsSomething()) return;
  appendLabelledTag(text_, "Category", folder.name);
  text_ += " ID=\"" + newIdentifier() + '"';
  // A folder whose subfolders all hold nothing has a category with nothing in it.
  bool empty = folder.pictures.empty();
  // Stops at the first subfolder that holds something; only then does the category need a closing
  // tag.
  for (std::size_t i = 0; empty && i < folder.subfolders.size(); ++i) empty = !tree.subfolder(folder, i).holdsSomething();
  if (empty) {
    text_ += "/>";
    return;
  }
  text_ += '>';
  // Paths are joined with "/": path "a" and picture "b.jpg" give "a/b.jpg".
  for (const std::string& picture : folder.pictures) media(picture, path + "/" + picture);
  for (std::size_t i = 0; i < folder.subfolders.size(); ++i) {
    const PictureFolderTree::Folder& sub = tree.subfolder(folder, i);
    newCategory(tree, sub, path + "/" + sub.name);
  }
  text_ += "</Category>";
}

bool ImageFolderText::finish(std::string* error) {
  // The last piece must go out before the check is finished, or its text would not be checked.
  send();
  if (!check_.finish(error)) {
    *error = "its text does not parse again (" + *error + ")";
    return false;
  }
  return true;
}

void ImageFolderText::send() {
  out_.write(text_);
  check_.add(text_);
  text_.clear();
}

}  // namespace mirovale

#include "helper/library/ImageFolderRescan.h"

#include <vector>

#include "helper/library/ImageFolderMirror.h"
#include "helper/library/ImageFolderText.h"
#include "helper/library/ImageLibrary.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

using Folder = PictureFolderTree::Folder;

// Copies the stored document element by element as the document writer writes it, and does to
// it what ImageFolderMirror does to the parsed document: the first ImageLibrary element takes the
// folder's path as its location, and below it each walked folder's category (the first Category
// child of its parent's category with the folder's name) gets, at its end, the entries of its
// pictures that no Media inside it names yet and the categories of its subfolders that have none.
class RescanCopy : public XmlStreamHandler {
 public:
  RescanCopy(ImageFolderRescan& rescan, ImageFolderText& out) : rescan_(rescan), out_(out), text_(out.text()) {}

  bool reachedLibrary() const { return reachedLibrary_; }

  void declaration(std::string_view version, int standalone) override {
    text_ += "<?xml version=\"";
    text_ += version;
    text_ += "\" encoding=\"UTF-8\"";
    if (standalone == 1) text_ += " standalone=\"yes\"";
    if (standalone == 0) text_ += " standalone=\"no\"";
    text_ += "?>\n";
  }

  void startElement(std::string_view name, const std::vector<Attribute>& attributes) override {
    endStartTag();
    Level level;
    std::optional<std::string_view> label, fileName;
    bool hasLocation = false;
    for (const Attribute& attribute : attributes) {
      if (attribute.name == "label") label = attribute.value;
      if (attribute.name == "FileName") fileName = attribute.value;
      if (attribute.name == "location") hasLocation = true;
    }
    bool library = !reachedLibrary_ && name == "ImageLibrary";
    if (library) {
      reachedLibrary_ = true;
      level.kind = Kind::Library;
      walk(hasLocation);
    } else if (name == "Category" && label && !levels_.empty()) {
      matchCategory(levels_.back(), *label, level);
    } else if (name == "Media" && fileName) {
      markListed(*fileName);
    }

    text_ += '<';
    text_ += name;
    for (const Attribute& attribute : attributes) {
      text_ += ' ';
      text_ += attribute.name;
      text_ += "=\"";
      bool moved = library && attribute.name == "location" && rescan_.walk_ == ImageFolderRescan::Walk::Made;
      appendXmlAttribute(text_, moved ? std::string_view(rescan_.folder_) : attribute.value);
      text_ += '"';
    }
    if (level.kind == Kind::Category) categories_.push_back(levels_.size());
    levels_.push_back(std::move(level));
  }

  void endElement(std::string_view name) override {
    Level& level = levels_.back();
    if (level.kind == Kind::Library) appendToLibrary(level);
    if (level.kind == Kind::Category) appendToCategory(level);
    if (level.open) {
      text_ += "</";
      text_ += name;
      text_ += '>';
    } else {
      text_ += "/>";
    }
    if (level.kind == Kind::Category) categories_.pop_back();
    levels_.pop_back();
    // Each node at the top of the document ends its own line.
    if (levels_.empty()) text_ += '\n';
    out_.sendWhenLarge();
  }

  void text(std::string_view text) override {
    endStartTag();
    appendXmlContent(text_, text);
    out_.sendWhenLarge();
  }

  void comment(std::string_view text) override {
    endStartTag();
    text_ += "<!--";
    text_ += text;
    text_ += levels_.empty() ? "-->\n" : "-->";
  }

 private:
  enum class Kind { Other, Library, Category };
  struct Level {
    Kind kind = Kind::Other;
    bool open = false;  // its start tag is ended with ">": it holds something
    // Its folder and the folder's path, for the library the walked folder. Of the folder's
    // pictures, those a Media inside names; of its subfolders, those whose category is found.
    const Folder* folder = nullptr;
    std::string path;
    std::vector<bool> listed;
    std::vector<bool> found;
  };

  void walk(bool hasLocation) {
    if (hasLocation && !imagelibrary::canListPath(rescan_.folder_)) {
      rescan_.walk_ = ImageFolderRescan::Walk::NotListable;
      return;
    }
    // The library element lies at the depth of the elements around it, plus one.
    int depth = static_cast<int>(levels_.size()) + 1;
    rescan_.tree_ = PictureFolderTree::walk(rescan_.folder_, ImageFolderMirror::walkLevels(depth));
    rescan_.walk_ = ImageFolderRescan::Walk::Made;
  }

  void matchCategory(Level& parent, std::string_view label, Level& level) {
    const Folder* folder = nullptr;
    if (parent.kind == Kind::Library) {
      const Folder* top = rescan_.tree_.top();
      if (top && rescan_.walk_ == ImageFolderRescan::Walk::Made && parent.found.empty() && top->name == label) {
        parent.found.push_back(true);
        folder = top;
        level.path = rescan_.folder_;
      }
    } else if (parent.kind == Kind::Category) {
      long i = rescan_.tree_.findSubfolder(*parent.folder, label);
      if (i >= 0 && !parent.found[static_cast<size_t>(i)]) {
        parent.found[static_cast<size_t>(i)] = true;
        folder = &rescan_.tree_.subfolder(*parent.folder, static_cast<size_t>(i));
        level.path = parent.path + "/" + folder->name;
      }
    }
    if (!folder) return;
    level.kind = Kind::Category;
    level.folder = folder;
    level.listed.assign(folder->pictures.size(), false);
    level.found.assign(folder->subfolders.size(), false);
  }

  // A Media names a picture of the category around it, at any depth, whose folder's path and
  // picture's name make its FileName.
  void markListed(std::string_view fileName) {
    size_t slash = fileName.rfind('/');
    if (slash == std::string_view::npos) return;
    std::string_view folder = fileName.substr(0, slash), name = fileName.substr(slash + 1);
    for (auto at = categories_.rbegin(); at != categories_.rend(); ++at) {
      Level& category = levels_[*at];
      if (category.path != folder) continue;
      long i = PictureFolderTree::findPicture(*category.folder, name);
      if (i >= 0) category.listed[static_cast<size_t>(i)] = true;
      return;
    }
  }

  void appendToLibrary(Level& level) {
    const Folder* top = rescan_.tree_.top();
    if (rescan_.walk_ != ImageFolderRescan::Walk::Made || !top || !level.found.empty() || !top->holdsSomething()) return;
    endStartTag();
    out_.newCategory(rescan_.tree_, *top, rescan_.folder_);
  }

  void appendToCategory(Level& level) {
    const Folder& folder = *level.folder;
    for (size_t i = 0; i < folder.pictures.size(); ++i) {
      if (level.listed[i]) continue;
      endStartTag();
      out_.media(folder.pictures[i], level.path + "/" + folder.pictures[i]);
    }
    for (size_t i = 0; i < folder.subfolders.size(); ++i) {
      const Folder& sub = rescan_.tree_.subfolder(folder, i);
      if (level.found[i] || !sub.holdsSomething()) continue;
      endStartTag();
      out_.newCategory(rescan_.tree_, sub, level.path + "/" + sub.name);
    }
  }

  void endStartTag() {
    if (levels_.empty() || levels_.back().open) return;
    text_ += '>';
    levels_.back().open = true;
  }

  ImageFolderRescan& rescan_;
  ImageFolderText& out_;
  std::string& text_;
  bool reachedLibrary_ = false;
  std::vector<Level> levels_;         // the elements open, outermost first
  std::vector<size_t> categories_;  // the places in levels_ of the walked folders' categories
};

ImageFolderRescan::Outcome ImageFolderRescan::run() {
  if (auto outcome = stream()) return *outcome;
  return document();
}

// Nothing when the document way has to be taken.
std::optional<ImageFolderRescan::Outcome> ImageFolderRescan::stream() {
  std::string error;
  auto out = AtomicFile::create(file_, &error);
  // The document way then tells what fails, in its order.
  if (!out) return std::nullopt;
  ImageFolderText text(*out);
  RescanCopy copy(*this, text);
  switch (XmlStream::readFile(file_, imagelibrary::kMaxDocumentBytes, copy, &error)) {
    case XmlStream::Result::Read: break;
    case XmlStream::Result::DoesNotParse: return Outcome::DoesNotParse;
    case XmlStream::Result::Unsupported: return std::nullopt;
  }
  if (!copy.reachedLibrary()) return Outcome::NoImageLibrary;
  if (text.finish(&error) && out->commit(AtomicFile::Replace::Yes, &error)) return Outcome::Written;
  LOG_W("Unable to write out to %s (%s)", file_.c_str(), error.c_str());
  return Outcome::NotWritten;
}

ImageFolderRescan::Outcome ImageFolderRescan::document() {
  auto document = parseImageFolderFile(file_);
  if (!document) return Outcome::DoesNotParse;
  XmlNode library = imageLibraryElement(*document);
  if (!library) return Outcome::NoImageLibrary;
  ImageFolderMirror mirror(*document, file_);
  bool written = false;
  switch (walk_) {
    case Walk::NotYet: written = mirror.scanNode(library, folder_); break;
    case Walk::NotListable: written = mirror.scanNodeWalked(library, folder_, nullptr); break;
    case Walk::Made: written = mirror.scanNodeWalked(library, folder_, &tree_); break;
  }
  return written ? Outcome::Written : Outcome::NotWritten;
}

namespace {

// Reads the location of the first ImageLibrary element and no more.
class LocationReader : public XmlStreamHandler {
 public:
  explicit LocationReader(StoredImageFolder& stored) : stored_(stored) {}
  void declaration(std::string_view, int) override {}
  void startElement(std::string_view name, const std::vector<Attribute>& attributes) override {
    if (reached_ || name != "ImageLibrary") return;
    reached_ = true;
    for (const Attribute& attribute : attributes) {
      if (attribute.name == "location") stored_.location = std::string(attribute.value);
    }
  }
  void endElement(std::string_view) override {}
  void text(std::string_view) override {}
  void comment(std::string_view) override {}

 private:
  StoredImageFolder& stored_;
  bool reached_ = false;
};

}  // namespace

StoredImageFolder readStoredImageFolder(const std::string& file) {
  StoredImageFolder stored;
  LocationReader reader(stored);
  std::string error;
  switch (XmlStream::readFile(file, imagelibrary::kMaxDocumentBytes, reader, &error)) {
    case XmlStream::Result::Read: stored.parses = true; return stored;
    case XmlStream::Result::DoesNotParse: return {false, std::nullopt, error};
    case XmlStream::Result::Unsupported: break;
  }
  auto document = parseImageFolderFile(file, &error);
  if (!document) return {false, std::nullopt, error};
  XmlNode library = imageLibraryElement(*document);
  return {true, library ? library.attribute("location") : std::nullopt, ""};
}

std::unique_ptr<XmlDocument> parseImageFolderFile(const std::string& file, std::string* error) {
  auto text = readRegularFile(file, imagelibrary::kMaxDocumentBytes, error);
  return text ? XmlDocument::parse(*text, error) : nullptr;
}

XmlNode imageLibraryElement(const XmlDocument& document) {
  XmlNode root = document.root();
  if (root.name() == "ImageLibrary") return root;
  auto found = root.descendantElements("ImageLibrary");
  return found.empty() ? XmlNode() : found.front();
}

}  // namespace mirovale

#include "helper/library/ImageFolderMirror.h"

#include <strings.h>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "helper/library/ImageLibrary.h"
#include "helper/library/PictureFolderWalk.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/Identifier.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

// The folder's category below the node, found or made on first use, with the paths of the
// pictures it lists at any depth.
class FolderCategory {
 public:
  FolderCategory(XmlNode node, std::string label) : node_(node), label_(std::move(label)) {}

  XmlNode get() {
    if (category_) return category_;
    for (XmlNode child : node_.childElements()) {
      if (child.name() == "Category" && child.attribute("label") == label_) {
        category_ = child;
        for (XmlNode media : child.descendantElements("Media")) {
          if (auto fileName = media.attribute("FileName")) listed_.insert(*fileName);
        }
        return category_;
      }
    }
    category_ = node_.addChild("Category");
    category_.setAttribute("label", label_);
    category_.setAttribute("ID", newIdentifier());
    return category_;
  }

  void addPicture(const std::string& name, const std::string& path) {
    XmlNode category = get();
    if (!listed_.insert(path).second) return;
    imagelibrary::addMedia(category, name, path);
  }

 private:
  XmlNode node_;
  std::string label_;
  XmlNode category_;
  std::unordered_set<std::string> listed_;
};

}  // namespace

bool ImageFolderMirror::isPictureName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* extension = name.c_str() + dot + 1;
  for (const char* picture : {"jpg", "gif", "png", "bmp", "swf"}) {
    if (strcasecmp(extension, picture) == 0) return true;
  }
  return false;
}

bool ImageFolderMirror::scanNode(XmlNode node, const std::string& folder) {
  if (node.isElement()) {
    int depth = 0;
    for (XmlNode level = node; level && level.isElement(); level = level.parent()) ++depth;
    scanFolder(node, folder, depth);
  }
  return write();
}

namespace {

// Mirrors what the walk finds into the document: each folder's category found among its parent
// category's children by its name, or made, when it first holds something.
class DocumentVisitor : public PictureFolderVisitor {
 public:
  DocumentVisitor(XmlNode node, std::function<void()> subfolderDone)
      : node_(node), subfolderDone_(std::move(subfolderDone)) {}

  void enterFolder(const std::string& name, const std::string&) override {
    // A folder that holds a subfolder gets its category.
    XmlNode parent = categories_.empty() ? node_ : categories_.back()->get();
    categories_.push_back(std::make_unique<FolderCategory>(parent, name));
  }
  void leaveFolder() override {
    categories_.pop_back();
    if (!categories_.empty() && subfolderDone_) subfolderDone_();
  }
  void picture(const std::string& name, const std::string& path) override {
    categories_.back()->addPicture(name, path);
  }

 private:
  XmlNode node_;
  std::function<void()> subfolderDone_;
  std::vector<std::unique_ptr<FolderCategory>> categories_;
};

}  // namespace

// Without the outermost write, which scanNode makes and answers. The node lies at that depth of
// the document (the root element at 1).
void ImageFolderMirror::scanFolder(XmlNode node, const std::string& folder, int depth) {
  if (node.attribute("location")) {
    if (!imagelibrary::canListPath(folder)) return;
    node.setAttribute("location", folder);
  }
  std::function<void()> perFolder;
  if (writes_ == Writes::OncePerFolder) perFolder = [this] { write(); };
  DocumentVisitor visitor(node, perFolder);
  // The folder's category lies one level below the node and its entries one more.
  walkPictureFolder(folder, XmlDocument::kMaxDepth - depth - 1, visitor);
}

bool ImageFolderMirror::write() { return writeImageFolderFile(document_, file_); }

bool writeImageFolderFile(const XmlDocument& document, const std::string& file) {
  std::string error;
  if (!imagelibrary::writeLibraryDocument(document, file, &error)) {
    LOG_W("Unable to write out to %s (%s)", file.c_str(), error.c_str());
    return false;
  }
  return true;
}

namespace {

// Writes the mirror's text as the walk finds it, in pieces, each checked as it goes out. The
// text is the one the document of the same content is written as.
class TextVisitor : public PictureFolderVisitor {
 public:
  TextVisitor(AtomicFile& out, const std::string& folder) : out_(out) {
    text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::string root = "<ImageLibrary location=\"";
    appendXmlAttribute(root, folder);
    root += '"';
    open_.push_back({std::move(root), false});
  }

  void enterFolder(const std::string& name, const std::string&) override {
    // A folder that holds a subfolder gets its category.
    if (open_.size() > 1) openAll();
    std::string tag = "<Category label=\"";
    appendXmlAttribute(tag, name);
    tag += "\" ID=\"" + newIdentifier() + '"';
    open_.push_back({std::move(tag), false});
  }
  void leaveFolder() override {
    if (open_.back().written) text_ += "</Category>";
    open_.pop_back();
  }
  void picture(const std::string& name, const std::string& path) override {
    openAll();
    text_ += "<Media label=\"";
    appendXmlAttribute(text_, name);
    text_ += "\" FileName=\"";
    appendXmlAttribute(text_, path);
    text_ += "\" ID=\"" + newIdentifier() + "\"/>";
    if (text_.size() >= kPieceBytes) send();
  }

  // Ends the text and answers whether it all went out and parses.
  bool finish(std::string* error) {
    text_ += open_.front().written ? "</ImageLibrary>\n" : open_.front().tag + "/>\n";
    send();
    if (!check_.finish(error)) {
      *error = "its text does not parse again (" + *error + ")";
      return false;
    }
    return true;
  }

 private:
  // Text is sent to the file in pieces of about this size: larger pieces hold more memory,
  // smaller ones cost more writes.
  static constexpr std::size_t kPieceBytes = 256 * 1024;

  struct Open {
    std::string tag;  // without its closing ">"
    bool written;
  };

  void openAll() {
    for (Open& level : open_) {
      if (level.written) continue;
      text_ += level.tag;
      text_ += '>';
      level.written = true;
    }
  }
  void send() {
    out_.write(text_);
    check_.add(text_);
    text_.clear();
  }

  AtomicFile& out_;
  XmlCheck check_;
  std::string text_;
  std::vector<Open> open_;  // the root element, then a category per folder entered
};

}  // namespace

bool writeNewImageFolderFile(const std::string& folder, const std::string& file) {
  std::string error;
  auto out = AtomicFile::create(file, &error);
  if (out) {
    TextVisitor visitor(*out, folder);
    // The root element is the first level; each folder's entries lie one level below it.
    walkPictureFolder(folder, XmlDocument::kMaxDepth - 2, visitor);
    if (visitor.finish(&error) && out->commit(AtomicFile::Replace::Yes, &error)) return true;
  }
  LOG_W("Unable to write out to %s (%s)", file.c_str(), error.c_str());
  return false;
}

}  // namespace mirovale

/*
 * Mirrors a walked picture folder tree into an image-folder XML document and writes it, or writes
 * a new image-folder file straight from the walk as text. scanNode limits the walk by the node's
 * depth, and mirror then replays the tree through a DocumentVisitor. The visitor keeps a stack
 * with one FolderCategory per entered folder, and each finds or makes its Category only when a
 * picture or subfolder needs it. With Writes::OncePerFolder, the document is also written each
 * time a subfolder ends.
 */
#include "helper/library/ImageFolderMirror.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "helper/library/ImageFolderText.h"
#include "helper/library/ImageLibrary.h"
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
    // The first call looks among the node's direct children for a Category with this label. If one
    // is found, every Media FileName inside it is recorded, so pictures it already lists are not
    // added again. Otherwise a new Category with a fresh ID is appended.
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
    // get runs first so that listed_ holds the found category's entries before the path is
    // checked. A path already listed is skipped.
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

bool ImageFolderMirror::scanNode(XmlNode node, const std::string& folder) {
  if (node.isElement() && (!node.attribute("location") || imagelibrary::canListPath(folder))) {
    // Counts the node and each element above it, so the root element gives 1 and its child gives
    // 2; walkLevels then subtracts this from XmlDocument::kMaxDepth.
    int depth = 0;
    for (XmlNode level = node; level && level.isElement(); level = level.parent()) ++depth;
    mirror(node, folder, PictureFolderTree::walk(folder, walkLevels(depth)));
  }
  // The document is written even when nothing was walked, because the node is not an element or
  // its folder cannot be listed.
  return write();
}

bool ImageFolderMirror::scanNodeWalked(XmlNode node, const std::string& folder, const PictureFolderTree* walked) {
  if (node.isElement() && walked) mirror(node, folder, *walked);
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
    // Only a subfolder's end calls back; the top folder's write is the one scanNode makes.
    if (!categories_.empty() && subfolderDone_) subfolderDone_();
  }
  void picture(const std::string& name, const std::string& path) override {
    // Relies on the folder holding the picture having been entered first.
    categories_.back()->addPicture(name, path);
  }

 private:
  XmlNode node_;
  std::function<void()> subfolderDone_;
  std::vector<std::unique_ptr<FolderCategory>> categories_;
};

}  // namespace

// Without the outermost write, which scanNode makes and answers.
void ImageFolderMirror::mirror(XmlNode node, const std::string& folder, const PictureFolderTree& tree) {
  // Only an existing location attribute is rewritten; none is added.
  if (node.attribute("location")) node.setAttribute("location", folder);
  std::function<void()> perFolder;
  if (writes_ == Writes::OncePerFolder) perFolder = [this] { write(); };
  DocumentVisitor visitor(node, perFolder);
  tree.replay(visitor, folder);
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

bool writeNewImageFolderFile(const std::string& folder, const std::string& file) {
  std::string error;
  auto out = AtomicFile::create(file, &error);
  if (out) {
    // The root element is the first level.
    PictureFolderTree tree = PictureFolderTree::walk(folder, ImageFolderMirror::walkLevels(1));
    ImageFolderText text(*out);
    text.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ImageLibrary location=\"";
    appendXmlAttribute(text.text(), folder);
    text.text() += '"';
    // A tree whose top folder holds nothing gives a self-closing ImageLibrary element with only
    // its location.
    if (tree.top() && tree.top()->holdsSomething()) {
      text.text() += '>';
      text.newCategory(tree, *tree.top(), folder);
      text.text() += "</ImageLibrary>\n";
    } else {
      text.text() += "/>\n";
    }
    // The old file is replaced only after the text finishes without error. Any failure, including
    // a failed create, is logged with the error it met.
    if (text.finish(&error) && out->commit(AtomicFile::Replace::Yes, &error)) return true;
  }
  LOG_W("Unable to write out to %s (%s)", file.c_str(), error.c_str());
  return false;
}

}  // namespace mirovale

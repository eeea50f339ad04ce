#pragma once
// Mirrors a folder tree, by names and paths only, into the image-folder document: one Category
// (label, ID) per folder that holds pictures or subfolders, one Media entry (label, FileName,
// ID) per picture. Entries already there keep their identifiers and places; new ones are
// appended; entries of vanished files stay. No picture data is read.
//
// Main thread; one mirror per scan.

#include <string>
#include <utility>

#include "helper/library/PictureFolderTree.h"
#include "platform/Xml.h"

namespace mirovale {

class ImageFolderMirror {
 public:
  // How often the document is written while the tree is scanned. The file must end up holding
  // the whole mirror; writing it after every folder, as each folder's scan used to, costs a full
  // write of an ever larger document per folder, which on a tree of thousands of folders takes
  // far longer than the scan itself (bench_imagefolder) and gives nothing a reader can use, as
  // nobody reads the file before the scan returns.
  enum class Writes { OncePerScan, OncePerFolder };

  ImageFolderMirror(XmlDocument& document, std::string file, Writes writes = Writes::OncePerScan)
      : document_(document), file_(std::move(file)), writes_(writes) {}

  // Mirrors the folder into a category below the node (found by the folder's name among the
  // node's children, made when missing) and writes the document; answers whether the write
  // succeeded. A node with a "location" attribute gets the folder's path in it.
  bool scanNode(XmlNode node, const std::string& folder);
  // As scanNode, with the folder walked already for the node (`walked`), or found not listable
  // (nullptr): nothing is walked or logged again.
  bool scanNodeWalked(XmlNode node, const std::string& folder, const PictureFolderTree* walked);

  // How many folder levels the walk may go for a node at that depth of the document (the root
  // element at 1): the folder's category lies one level below the node and its entries one more,
  // and a reader takes documents XmlDocument::kMaxDepth deep.
  static int walkLevels(int nodeDepth) { return XmlDocument::kMaxDepth - nodeDepth - 1; }

 private:
  void mirror(XmlNode node, const std::string& folder, const PictureFolderTree& tree);
  bool write();

  XmlDocument& document_;
  std::string file_;
  Writes writes_;
};

// Writes the whole document to the image-folder file, atomically; logs a failure.
bool writeImageFolderFile(const XmlDocument& document, const std::string& file);

// Writes a new image-folder file holding the mirror of the folder, from the walked tree (names
// only) and without a document, so a tree of any size takes little memory. The file is written whole
// (temporary file, rename) and only when its text parses; answers whether it was.
bool writeNewImageFolderFile(const std::string& folder, const std::string& file);

}  // namespace mirovale

#pragma once
// The image-folder file's text as it is written out: sent to the file in pieces as it grows,
// each piece checked as it goes, so that a file of any size takes little memory and is put in
// place only when its whole text parses. New entries are written as the document of the same
// content is written.
//
// Main thread.

#include <string>
#include <string_view>

#include "helper/library/PictureFolderTree.h"
#include "platform/AtomicFile.h"
#include "platform/Xml.h"

namespace mirovale {

class ImageFolderText {
 public:
  explicit ImageFolderText(AtomicFile& out) : out_(out) {}

  // The text not yet sent, to append to.
  std::string& text() { return text_; }
  // Sends the text once it is large enough; call after each entry.
  void sendWhenLarge() {
    if (text_.size() >= kPieceBytes) send();
  }

  // A Media entry with a new identifier.
  void media(std::string_view name, std::string_view path);
  // The category of a folder met for the first time, holding the categories of its subfolders,
  // all with new identifiers; nothing for a folder that holds nothing.
  void newCategory(const PictureFolderTree& tree, const PictureFolderTree::Folder& folder, const std::string& path);

  // Sends the rest and answers whether everything went out and the whole text parses.
  bool finish(std::string* error);

 private:
  // Text is sent to the file in pieces of about this size: larger pieces hold more memory,
  // smaller ones cost more writes.
  static constexpr std::size_t kPieceBytes = 256 * 1024;

  void send();

  AtomicFile& out_;
  XmlCheck check_;
  std::string text_;
};

}  // namespace mirovale

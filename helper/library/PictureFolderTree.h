#pragma once
// A folder tree as walkPictureFolder finds it, held by names: each folder the walk entered, with
// its pictures and the subfolders it entered, in the walk's order (each list sorted by name). A
// tree of 100,000 pictures takes a few megabytes, a small part of what a document of it takes.
//
// Main thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helper/library/PictureFolderWalk.h"

namespace mirovale {

class PictureFolderTree {
 public:
  struct Folder {
    std::string name;
    std::vector<std::string> pictures;    // sorted by name
    std::vector<std::uint32_t> subfolders;  // places in the tree, sorted by name
    // A folder gets a category when it holds a picture or a subfolder that was entered.
    bool holdsSomething() const { return !pictures.empty() || !subfolders.empty(); }
  };

  // Walks the folder, whose own category may go `levels` folders deep, as walkPictureFolder
  // does (and logs); the tree is empty when the folder was not entered.
  static PictureFolderTree walk(const std::string& folder, int levels);

  // The walked folder itself; nothing when it was not entered.
  const Folder* top() const { return folders_.empty() ? nullptr : &folders_.front(); }
  const Folder& subfolder(const Folder& folder, std::size_t i) const { return folders_[folder.subfolders[i]]; }
  // The place of the picture, or of the subfolder, of that name in the folder's list; -1 when
  // there is none.
  static long findPicture(const Folder& folder, std::string_view name);
  long findSubfolder(const Folder& folder, std::string_view name) const;

  // Tells the visitor the walk again, from the tree.
  void replay(PictureFolderVisitor& visitor, const std::string& folder) const;

 private:
  class Builder;
  void replay(PictureFolderVisitor& visitor, const Folder& folder, const std::string& path) const;

  std::vector<Folder> folders_;  // the walked folder first
};

}  // namespace mirovale

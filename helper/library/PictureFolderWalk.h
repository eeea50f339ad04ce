#pragma once
// Walks a folder tree for the image folder by names only: each folder's entries in name order,
// read through the folder's own descriptor with the kind the listing gives (a look only at links
// and unknown kinds), pictures before subfolders. Names that XML cannot hold, folders that
// cannot be read and folders deeper than the mirror can hold are left out with a W line each;
// a folder reached again through a link is not walked again, so a link loop ends.
//
// Main thread; one walk at a time per visitor.

#include <string>

namespace mirovale {

class PictureFolderVisitor {
 public:
  virtual ~PictureFolderVisitor() = default;
  // Into a folder (the walked folder first, then each subfolder inside the folder entered
  // before), and out of it again.
  virtual void enterFolder(const std::string& name, const std::string& path) = 0;
  virtual void leaveFolder() = 0;
  // A picture lying directly in the folder entered last.
  virtual void picture(const std::string& name, const std::string& path) = 0;
};

// Picture files by their extension, compared without case.
bool isPictureName(const std::string& name);

// Walks the folder, whose own category may go `levels` folders deep (the walked folder is the
// first level). False, with a W line, when the folder itself does not exist.
bool walkPictureFolder(const std::string& folder, int levels, PictureFolderVisitor& visitor);

}  // namespace mirovale

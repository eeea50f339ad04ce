#include "helper/library/PictureFolderTree.h"

#include <algorithm>

namespace mirovale {

// Records the walk: a stack of the folders entered and not yet left.
class PictureFolderTree::Builder : public PictureFolderVisitor {
 public:
  explicit Builder(std::vector<Folder>& folders) : folders_(folders) {}

  void enterFolder(const std::string& name, const std::string&) override {
    auto place = static_cast<std::uint32_t>(folders_.size());
    if (!open_.empty()) folders_[open_.back()].subfolders.push_back(place);
    folders_.push_back({name, {}, {}});
    open_.push_back(place);
  }
  void leaveFolder() override { open_.pop_back(); }
  void picture(const std::string& name, const std::string&) override { folders_[open_.back()].pictures.push_back(name); }

 private:
  std::vector<Folder>& folders_;
  std::vector<std::uint32_t> open_;
};

PictureFolderTree PictureFolderTree::walk(const std::string& folder, int levels) {
  PictureFolderTree tree;
  Builder builder(tree.folders_);
  walkPictureFolder(folder, levels, builder);
  return tree;
}

long PictureFolderTree::findPicture(const Folder& folder, std::string_view name) {
  auto at = std::lower_bound(folder.pictures.begin(), folder.pictures.end(), name,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  return at != folder.pictures.end() && *at == name ? at - folder.pictures.begin() : -1;
}

long PictureFolderTree::findSubfolder(const Folder& folder, std::string_view name) const {
  auto at = std::lower_bound(folder.subfolders.begin(), folder.subfolders.end(), name,
                             [&](std::uint32_t a, std::string_view b) { return std::string_view(folders_[a].name) < b; });
  return at != folder.subfolders.end() && folders_[*at].name == name ? at - folder.subfolders.begin() : -1;
}

void PictureFolderTree::replay(PictureFolderVisitor& visitor, const std::string& folder) const {
  if (const Folder* walked = top()) replay(visitor, *walked, folder);
}

void PictureFolderTree::replay(PictureFolderVisitor& visitor, const Folder& folder, const std::string& path) const {
  visitor.enterFolder(folder.name, path);
  for (const std::string& picture : folder.pictures) visitor.picture(picture, path + "/" + picture);
  for (std::uint32_t sub : folder.subfolders) replay(visitor, folders_[sub], path + "/" + folders_[sub].name);
  visitor.leaveFolder();
}

}  // namespace mirovale

#include "helper/library/ImageFolderMirror.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "helper/library/ImageLibrary.h"
#include "platform/Files.h"
#include "platform/Identifier.h"
#include "platform/Log.h"

namespace mirovale {

namespace {

struct Entry {
  std::string name;
  unsigned char type;  // d_type: DT_DIR and DT_REG are sure, others need a look
};

// The folder's entries in name order, with what the listing says of their kind. A folder that
// cannot be read is reported and lists nothing.
std::vector<Entry> listFolder(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    LOG_W("Unable to read folder %s (%s)", folder.c_str(), describeError(errno).c_str());
    return entries;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      entries.push_back({entry->d_name, entry->d_type});
    }
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// A folder at the path, a link to one included.
bool isFolderEntry(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
  int depth = 0;
  for (XmlNode level = node; level && level.isElement(); level = level.parent()) ++depth;
  scanFolder(node, folder, depth);
  return write();
}

// Without the outermost write, which scanNode makes and answers. The node lies at that depth of
// the document (the root element at 1).
void ImageFolderMirror::scanFolder(XmlNode node, const std::string& folder, int depth) {
  if (!node.isElement()) return;
  if (node.attribute("location")) {
    if (!imagelibrary::canListPath(folder)) return;
    node.setAttribute("location", folder);
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    LOG_W("%s does not exist", folder.c_str());
    return;
  }
  // The folder's category and its entries lie one and two levels below the node; a document any
  // deeper would be written but could not be read back.
  if (depth + 2 > XmlDocument::kMaxDepth) {
    LOG_W("Folder too deep to be listed, left out: %s", folder.c_str());
    return;
  }
  if (!visited_.insert({st.st_dev, st.st_ino}).second) return;
  FolderCategory category(node, lastPathComponent(folder));
  auto entries = listFolder(folder);
  for (const Entry& entry : entries) {
    if (!isPictureName(entry.name)) continue;
    std::string path = folder + "/" + entry.name;
    if (imagelibrary::canListPath(path)) category.addPicture(entry.name, path);
  }
  for (const Entry& entry : entries) {
    std::string path = folder + "/" + entry.name;
    if (!isFolderEntry(path, entry.type)) continue;
    struct stat sub;
    if (stat(path.c_str(), &sub) != 0) {
      LOG_W("Unable to read folder %s (%s)", path.c_str(), describeError(errno).c_str());
      continue;
    }
    if (visited_.count({sub.st_dev, sub.st_ino})) {
      LOG_D("Already mirrored, not followed: %s", path.c_str());
      continue;
    }
    if (!imagelibrary::canListPath(path)) continue;
    scanFolder(category.get(), path, depth + 1);
    if (writes_ == Writes::OncePerFolder) write();
  }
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

}  // namespace mirovale

#include "helper/library/ImageFolderMirror.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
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

// The folder's entries in name order, with what the listing says of their kind.
std::vector<Entry> listFolder(const std::string& folder) {
  std::vector<Entry> entries;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        entries.push_back({entry->d_name, entry->d_type});
      }
    }
    closedir(dir);
  }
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
  scanFolder(node, folder);
  return write();
}

// Without the outermost write, which scanNode makes and answers.
void ImageFolderMirror::scanFolder(XmlNode node, const std::string& folder) {
  if (node.isElement()) {
    if (node.attribute("location")) node.setAttribute("location", folder);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      LOG_W("%s does not exist", folder.c_str());
    } else if (visited_.insert({st.st_dev, st.st_ino}).second) {
      FolderCategory category(node, lastPathComponent(folder));
      auto entries = listFolder(folder);
      for (const Entry& entry : entries) {
        if (isPictureName(entry.name)) category.addPicture(entry.name, folder + "/" + entry.name);
      }
      for (const Entry& entry : entries) {
        std::string path = folder + "/" + entry.name;
        if (!isFolderEntry(path, entry.type)) continue;
        struct stat sub;
        if (stat(path.c_str(), &sub) != 0 || visited_.count({sub.st_dev, sub.st_ino})) {
          LOG_D("Already mirrored, not followed: %s", path.c_str());
          continue;
        }
        scanFolder(category.get(), path);
        if (writes_ == Writes::OncePerFolder) write();
      }
    }
  }
}

bool ImageFolderMirror::write() { return writeImageFolderFile(document_, file_); }

bool writeImageFolderFile(const XmlDocument& document, const std::string& file) {
  std::string error;
  if (!writeFileAtomically(file, document.toString(true, false), &error)) {
    LOG_W("Unable to write out to %s (%s)", file.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace mirovale

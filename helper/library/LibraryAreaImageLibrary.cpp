// The image library: pictures the teacher adds (with thumbnails) in the My Images category of
// "Category.xml", the library as the movie edited it, and pictures removed from the user image
// list. The movie reads the files itself; every file here is written whole, through a temporary
// file renamed over it, so the movie never reads half a library.

#include "helper/library/LibraryArea.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/ImageLibrary.h"
#include "helper/bridge/NormalWindowLevel.h"
#include "helper/library/ThumbnailBatch.h"
#include "helper/library/UnreadableLibraryFile.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

namespace {

using namespace imagelibrary;

bool writeDocument(const XmlDocument& document, const std::string& path, std::string* error = nullptr) {
  return writeLibraryDocument(document, path, error);
}

// The library as stored; nothing when it is missing, unreadable or no XML. A library that is
// there and cannot be used (a FIFO, too large, a link of another user, no longer XML) is
// reported: the teacher's additions would otherwise vanish without a word. One reported at start
// already, and left in place then, is only told in detail.
std::unique_ptr<XmlDocument> readLibrary(const std::string& path, bool reportedAtStart) {
  std::string error;
  auto text = readRegularFile(path, kMaxDocumentBytes, &error);
  if (!text && !pathExists(path)) return nullptr;
  auto document = text ? XmlDocument::parse(*text, &error) : nullptr;
  if (!document) {
    MV_LOG(reportedAtStart ? 'D' : 'E', "Unable to %s %s error:%s", text ? "parse" : "load", path.c_str(),
           error.c_str());
  }
  return document;
}

// The My Images category below the root category: made when missing, in the place of the anchor
// category among the root category's children (last when there is no anchor, or when the anchor
// lies deeper and its place is past the root category's last child), and the library written.
XmlNode myImagesCategory(XmlDocument& library, XmlNode root, const std::string& libraryPath) {
  if (XmlNode found = findCategory(root, kMyImagesCategoryID)) return found;
  XmlNode anchor = findCategory(root, kAnchorCategoryID);
  XmlNode created = root.insertChild(anchor ? anchor.index() : root.children().size(), "Category");
  created.setAttribute("ID", kMyImagesCategoryID);
  created.setAttribute("label", kMyImagesLabel);
  // A failure here shows at the write after the pictures are added.
  writeDocument(library, libraryPath);
  return findCategory(root, kMyImagesCategoryID);
}

// Writes the thumbnail of one chosen picture; false when the picture is to be skipped.
bool addThumbnail(const std::string& path, ThumbnailBatch::Result made, const std::string& thumbsFolder) {
  if (!made.loaded) {
    LOG_E("Unable to load path %s, invalid format?", path.c_str());
    LOG_D("%s: %s", path.c_str(), made.error.c_str());
    return false;
  }
  if (!made.data) return true;  // the entry goes in without a thumbnail
  if (!createDirectory(thumbsFolder)) {
    LOG_E("Unable to create directory for thumbs");
    return true;
  }
  std::string name = lastPathComponent(path);
  std::string thumbPath = joinPath(thumbsFolder, name);
  std::string error;
  if (!isSingleName(name) ||
      !writeFileAtomically(thumbPath, {reinterpret_cast<const char*>(made.data->data()), made.data->size()}, &error)) {
    LOG_E("Unable to write thumbnail image to %s", thumbPath.c_str());
    LOG_D("%s", error.c_str());
    return false;
  }
  return true;
}

// Copies the stored library's My Images entries into the new library's My Images category, after
// its own entries. Each step that finds nothing or fails ends the carry-over.
void carryOverMyImages(XmlDocument& document, const std::string& target) {
  // Root categories are sought below the root element only.
  XmlNode root = findCategory(document.root(), kRootCategoryID);
  if (!root) return;
  XmlNode myImages = findCategory(root, kMyImagesCategoryID);
  if (!myImages) return;
  LOG_D("Loading Data with xml");
  std::string error;
  auto text = readRegularFile(target, kMaxDocumentBytes, &error);
  if (!text) {
    LOG_E("Unable to load %s error:%s", target.c_str(), error.c_str());
    return;
  }
  auto stored = XmlDocument::parse(*text, &error);
  LOG_D("Loading xml document with data");
  if (!stored) {
    LOG_E("Unable to parse %s error:%s", target.c_str(), error.c_str());
    return;
  }
  XmlNode storedRoot = findCategory(stored->root(), kRootCategoryID);
  LOG_D("oldRootNodes");
  if (!storedRoot) return;
  XmlNode storedMyImages = findCategory(storedRoot, kMyImagesCategoryID);
  LOG_D("oldImageNodes");
  if (!storedMyImages) return;
  auto entries = storedMyImages.descendantElements("Media");
  LOG_D("oldNodes");
  // Entries the new library holds already are not looked for: a picture in both is listed twice.
  for (const XmlNode& entry : entries) myImages.addCopy(entry);
}

// Removes a picture the movie names: a file, or a link itself. A folder is kept whatever it
// holds, and no link is followed: the path comes from the movie.
void removePicture(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    LOG_W("Not a file, kept: %s", path.c_str());
    return;
  }
  if (unlink(path.c_str()) != 0) {
    LOG_E("Removing file %s", path.c_str());
    LOG_D("%s: %s", path.c_str(), describeError(errno).c_str());
  }
}

}  // namespace

bool LibraryArea::sendingStartupInformation() {
  libraryLeftUnreadable_ = false;
  auto folder = xmlFolder();
  if (!folder) return true;
  std::string libraryPath = joinPath(*folder, kFileName);
  if (auto why = whyUnreadable(libraryPath)) libraryLeftUnreadable_ = !setAsideUnreadable(libraryPath, *why);
  return !libraryLeftUnreadable_;
}

bool LibraryArea::addImage() {
  LOG_NOT_TESTED();
  // The movie panel stays at the normal level until the pictures are in, then goes back to the
  // screen-saver level however the handler ends.
  NormalWindowLevel level(*platform_.application);
  OpenPanelRequest request{"Select Image File(s)", {"jpg", "gif", "png", "tiff"}, homeFolder(), "", true};
  auto chosen = platform_.filePanels->runOpenPanel(request);
  if (!chosen || chosen->empty()) return false;

  auto folder = xmlFolder();
  if (!folder) return false;
  std::string templatePath = joinPath(platform_.bundle.resourcePath(), "scripts/img/" + std::string(kFileName));
  std::string libraryPath = joinPath(*folder, kFileName);
  std::string thumbsFolder = joinPath(*folder, kThumbsFolder);

  if (!pathExists(templatePath) && !writeDocument(*minimalLibrary(), templatePath)) {
    LOG_E("Error writing %s", templatePath.c_str());
  }
  if (!pathExists(libraryPath) && !copyRegularFile(templatePath, libraryPath, false)) {
    LOG_E("Failed to copy %s to %s", templatePath.c_str(), libraryPath.c_str());
  }
  auto library = readLibrary(libraryPath, libraryLeftUnreadable_);
  if (!library) return false;
  libraryLeftUnreadable_ = false;
  XmlNode root = findCategory(library->root(), kRootCategoryID, true);
  if (!root) return false;
  XmlNode myImages = myImagesCategory(*library, root, libraryPath);
  if (!myImages) return false;

  ThumbnailBatch thumbnails(*chosen);
  for (size_t i = 0; i < chosen->size(); ++i) {
    const std::string& path = (*chosen)[i];
    if (!canListPath(path)) continue;
    if (!addThumbnail(path, thumbnails.take(i), thumbsFolder)) continue;
    addMedia(myImages, lastPathComponent(path), path);
  }
  std::string error;
  if (!writeDocument(*library, libraryPath, &error)) {
    LOG_E("Failed to write out to %s", libraryPath.c_str());
    LOG_D("%s", error.c_str());
    return false;
  }
  return context_.sendXMLToFlash("ImageLibrary", "StoreData", "Refresh");
}

bool LibraryArea::updateCategoryXML(const MovieValue& value) {
  LOG_NOT_TESTED();
  std::string parseError;
  auto document = XmlDocument::parse(value.value_or(""), &parseError);
  auto folder = xmlFolder();
  if (!folder) return false;
  std::string target = joinPath(*folder, kFileName);

  if (!pathExists(target)) {
    LOG_D("%s does not exist writing out", target.c_str());
    if (!document || !writeDocument(*document, target)) {
      LOG_E("Error writing out to %s", target.c_str());
      return false;
    }
    return context_.sendXMLToFlash("ImagesXml", "Location", target);
  }

  LOG_D("%s exists", target.c_str());
  if (!document) {
    LOG_E("Error parsing xml %s error:%s", value.value_or("").c_str(), parseError.c_str());
    return false;
  }
  LOG_D("xmlDoc is valid");
  carryOverMyImages(*document, target);

  std::string error;
  if (!writeDocument(*document, target, &error)) {
    LOG_E("Unable to write to %s", target.c_str());
    LOG_D("%s", error.c_str());
    return false;
  }
  return context_.sendXMLToFlash("ImagesLibrary", "Images", "Update");
}

bool LibraryArea::deleteImage(const MovieValue& value) {
  LOG_NOT_TESTED();
  std::string path = decodeXmlText(value.value_or(""));
  auto folder = xmlFolder();
  if (!folder) return false;
  std::string imagesFolder = joinPath(*folder, kUserImagesFolder);
  if (!createDirectory(imagesFolder)) {
    LOG_E("Unable to create folder %s", imagesFolder.c_str());
    return false;
  }
  std::string listPath = joinPath(imagesFolder, kUserImagesFile);
  if (!pathExists(listPath)) {
    LOG_D("%s does not exist", listPath.c_str());
    return false;
  }
  std::string error;
  auto text = readRegularFile(listPath, kMaxDocumentBytes, &error);
  if (!text) {
    LOG_E("Unable to load file %s", listPath.c_str());
    return false;
  }
  auto list = XmlDocument::parse(*text, &error);
  if (!list) {
    LOG_E("Failed to load XML error: %s", error.c_str());
    return false;
  }

  auto libraries = list->root().descendantElements("ImageLibrary");
  if (libraries.empty()) return false;
  auto userImages = libraries.front().descendantElements("UserImages");
  if (userImages.empty()) return false;
  std::vector<XmlNode> matching;
  for (XmlNode image : userImages.front().descendantElements("Image")) {
    if (image.attribute("FileName") == path) matching.push_back(image);
  }
  if (matching.empty()) return false;
  removeNodes(matching);
  if (!writeDocument(*list, listPath, &error)) {
    LOG_E("Writing to %s", listPath.c_str());
    LOG_D("%s", error.c_str());
    return false;
  }
  LOG_D("Written data out to %s", listPath.c_str());
  context_.sendXMLToFlash("ImageLibrary", "Images", "Update");
  removePicture(path);
  return true;
}

}  // namespace mirovale

// The image folder: a folder of the teacher's choice mirrored into "MyImageCategory.xml" in the
// data folder, which the movie reads itself. The folder lives only in that file's "location";
// a refresh rescans it into the existing document, a new choice starts a fresh one.

#include "helper/library/LibraryArea.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/ImageFolderMirror.h"
#include "helper/library/ImageFolderRescan.h"
#include "helper/library/ImageLibrary.h"
#include "helper/library/UnreadableLibraryFile.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

constexpr char kImageFolderFile[] = "MyImageCategory.xml";
// Files this small hold no document; they are replaced rather than parsed.
constexpr off_t kEmptyFileBytes = 3;

bool isNewChoice(const std::string& value) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "yes" || lower == "true" || lower == "1";
}

// The file's size, links followed; nothing when it cannot be read.
std::optional<off_t> fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_size;
}

}  // namespace

bool LibraryArea::selectImageFolder(const MovieValue& value) {
  selectNewImageFolder(isNewChoice(decodeXmlText(value.value_or(""))));
  return context_.sendXMLToFlash("refreshMyIm", "refreshMyIm", "");
}

bool LibraryArea::selectNewImageFolder(bool chooseNew) {
  auto folder = xmlFolder();
  if (!folder) {
    LOG_W("Unable to create %s", joinPath(parentPath(tempFolderPath()), "Bramtel/MiroVale").c_str());
    return false;
  }
  std::string file = joinPath(*folder, kImageFolderFile);
  if (!chooseNew) {
    refreshImageFolderAndSaveTo(file);
    return false;
  }
  OpenPanelRequest request{"", {}, homeFolder(), "", false, true};
  auto chosen = platform_.filePanels->runOpenPanel(request);
  if (chosen && !chosen->empty()) scanNewImageFolder(chosen->front(), file);
  return false;
}

bool LibraryArea::refreshImageFolderAndSaveTo(const std::string& file) {
  if (!pathExists(file)) return selectNewImageFolder(true);
  // Something that is no file of the teacher's (a folder, a FIFO, a device, another user's link)
  // is set aside, never waited on or removed; the folder panel then starts a new file.
  if (!isRegularFileThroughUserLink(file)) {
    std::string error;
    int fd = openRegularFile(file, Links::userOnly, &error);
    if (fd >= 0) close(fd);
    if (!imagelibrary::setAsideUnreadable(file, fd >= 0 ? "not a regular file" : error)) return false;
    return selectNewImageFolder(true);
  }
  auto size = fileSize(file);
  if (!size) return false;
  if (*size <= kEmptyFileBytes) {
    unlink(file.c_str());
    return selectNewImageFolder(true);
  }
  // Read as a stream: the document of a large tree takes far more memory than the tree. A file
  // that does not parse (or is too large) is set aside and the folder chosen again.
  StoredImageFolder stored = readStoredImageFolder(file);
  if (!stored.parses) {
    // Told as for the image library ("not XML (...)", "file too large").
    auto why = imagelibrary::whyUnreadable(file).value_or(stored.error);
    if (!imagelibrary::setAsideUnreadable(file, why)) return false;
    return selectNewImageFolder(true);
  }
  if (!stored.location || stored.location->empty()) return selectNewImageFolder(true);
  return scanImageFolder(*stored.location, file);
}

bool LibraryArea::scanImageFolder(const std::string& folder, const std::optional<std::string>& file) {
  if (!file || file->empty()) {
    LOG_W("Invalid location");
    return false;
  }
  if (!pathExists(*file)) {
    LOG_W("%s does not exist", file->c_str());
    return false;
  }
  auto size = fileSize(*file);
  if (!size) {
    LOG_W("Unable to determine size of %s", file->c_str());
    return false;
  }
  if (*size <= kEmptyFileBytes) {
    if (unlink(file->c_str()) == 0) scanNewImageFolder(folder, file);
    else LOG_W("Unable to remove %s", file->c_str());
    return false;
  }
  switch (ImageFolderRescan(folder, *file).run()) {
    case ImageFolderRescan::Outcome::Written: return true;
    case ImageFolderRescan::Outcome::NotWritten: return false;
    case ImageFolderRescan::Outcome::NoImageLibrary: return scanNewImageFolder(folder, file);
    case ImageFolderRescan::Outcome::DoesNotParse: break;
  }
  LOG_W("Error parsing XML from %s", file->c_str());
  return false;
}

bool LibraryArea::scanNewImageFolder(const std::string& folder, const std::optional<std::string>& file) {
  if (!file || file->empty()) {
    LOG_W("Invalid location");
    return false;
  }
  if (!imagelibrary::canListPath(folder)) return false;
  auto document = XmlDocument::create("ImageLibrary", true);
  document->root().setAttribute("location", folder);
  if (!writeImageFolderFile(*document, *file)) return false;
  // A new mirror is written as the tree is walked, without a document.
  return writeNewImageFolderFile(folder, *file);
}

bool LibraryArea::scanNode(XmlNode node, const std::string& folder, XmlDocument& document, const std::string& file) {
  return ImageFolderMirror(document, file).scanNode(node, folder);
}

bool LibraryArea::cleanFilesFrom(XmlDocument& document, XmlNode node, const std::string& file) {
  std::vector<XmlNode> vanished;
  for (XmlNode media : node.descendantElements("Media")) {
    auto fileName = media.attribute("FileName");
    struct stat st;
    if (fileName && stat(fileName->c_str(), &st) != 0) vanished.push_back(media);
  }
  removeNodes(vanished);
  writeImageFolderFile(document, file);
  return false;
}

}  // namespace mirovale

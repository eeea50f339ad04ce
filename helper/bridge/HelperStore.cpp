// The recorded-data store: "Store.xml" in the data folder lists the screenshots and recordings
// the teacher saved, one "File" element each, the latest last. The movie re-reads it after every
// change ("Store" / "StoreData" / "Refresh").

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "helper/bridge/Helper.h"
#include "helper/bridge/UserFolders.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

constexpr char kStoreName[] = "Store.xml";
constexpr char kStoreRoot[] = "MiroValeRecordedData";

// Whole KB below 1 MiB, whole MB from there, both rounded down. 64-bit, so a recording of 4 GiB
// or more keeps its true size.
std::string sizeText(std::uint64_t bytes) {
  if (bytes < 1048576) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes / 1048576) + " MB";
}

// As 2012-03-05 14:07:31 +0100, in local time.
std::string dateText(time_t time) {
  struct tm local;
  localtime_r(&time, &local);
  char text[64];
  size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, n);
}

// The position of the extension's dot in a file name; npos when it has none (a leading dot
// starts a hidden name, not an extension).
size_t extensionDot(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == 0 ? std::string::npos : dot;
}

std::vector<XmlNode> entriesFor(const XmlDocument& store, const std::string& location) {
  std::vector<XmlNode> found;
  for (XmlNode child : store.root().childElements()) {
    if (child.name() == "File" && child.attribute("Location") == location) found.push_back(child);
  }
  return found;
}

// The store as it is on disk; nothing, silently, when it is missing or unreadable.
std::unique_ptr<XmlDocument> readStore(const std::string& storePath) {
  auto text = readFile(storePath);
  return text ? XmlDocument::parse(*text) : nullptr;
}

// Writes the changed store and tells the movie to re-read it.
bool writeStore(Helper& helper, const XmlDocument& store, const std::string& storePath) {
  std::string error;
  if (!writeFileAtomically(storePath, store.toString(true, false), &error)) {
    LOG_E("Error writing '%s' (%s)", storePath.c_str(), error.c_str());
    return false;
  }
  return helper.sendXMLToFlash("Store", "StoreData", "Refresh");
}

}  // namespace

bool Helper::storeFile(const std::optional<std::string>& path) {
  LOG_NOT_TESTED();
  if (!path) return false;
  auto folder = xmlFolder();
  if (!folder) return false;
  std::string storePath = joinPath(*folder, kStoreName);

  std::unique_ptr<XmlDocument> store;
  if (pathExists(storePath)) {
    auto text = readFile(storePath);
    if (!text) {
      LOG_W("Could not read '%s'", path->c_str());
      return false;
    }
    store = XmlDocument::parse(*text);
    if (!store) {
      LOG_W("Could not parse '%s'", path->c_str());
      return false;
    }
    // The path is the entry's key: storing it again moves its entry to the end.
    auto listed = entriesFor(*store, *path);
    if (!listed.empty()) listed.front().remove();
  } else {
    store = XmlDocument::create(kStoreRoot);
  }

  struct stat st;
  if (lstat(path->c_str(), &st) != 0) return false;

  std::string fileName = lastPathComponent(*path);
  size_t dot = extensionDot(fileName);
  XmlNode entry = store->root().addChild("File");
  entry.setAttribute("Name", fileName.substr(0, dot));
  entry.setAttribute("Date", dateText(st.st_mtime));
  entry.setAttribute("Location", *path);
  entry.setAttribute("Type", dot == std::string::npos ? "" : fileName.substr(dot + 1));
  entry.setAttribute("Size", sizeText(static_cast<std::uint64_t>(st.st_size)));
  return writeStore(*this, *store, storePath);
}

bool Helper::deleteStore(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value) return false;
  std::string location = decodeXmlText(*value);
  auto folder = xmlFolder();
  if (!folder) return false;
  std::string storePath = joinPath(*folder, kStoreName);
  auto store = readStore(storePath);
  if (!store) return false;
  auto listed = entriesFor(*store, location);
  if (listed.empty()) return false;
  for (XmlNode entry : listed) entry.remove();
  return writeStore(*this, *store, storePath);
}

bool Helper::deleteAllStores() {
  LOG_NOT_TESTED();
  auto folder = xmlFolder();
  if (!folder) return false;
  std::string storePath = joinPath(*folder, kStoreName);
  auto store = readStore(storePath);
  if (!store) return false;
  auto children = store->root().children();
  if (children.empty()) return false;
  for (XmlNode child : children) child.remove();
  return writeStore(*this, *store, storePath);
}

bool Helper::deleteFile(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value) return false;
  std::string path = decodeXmlText(*value);
  if (!pathExists(path)) return false;
  // The movie names saved files; a folder tree or a link is never removed on its say.
  if (!isRegularFile(path)) {
    LOG_W("Not a regular file, not deleted: %s", path.c_str());
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    LOG_W("Unable to delete %s: %s", path.c_str(), describeError(errno).c_str());
    return false;
  }
  return true;
}

}  // namespace mirovale

// File import: the open panel that brings a picture, sound, video or other file into the lesson,
// and the copy of a known file into the temporary media folder.

#include "helper/library/LibraryArea.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/bridge/NormalWindowLevel.h"
#include "platform/FilePanels.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

struct FileKind {
  const char* kind;
  std::vector<std::string> types;
  const char* title;
  bool multiple;
};

const std::vector<std::string> kImageTypes = {"jpg", "gif", "png", "jpeg", "swf"};
const std::vector<std::string> kAudioTypes = {"mp3", "wav"};
const std::vector<std::string> kVideoTypes = {"flv", "bxv"};

const std::array<FileKind, 6> kFileKinds = {{
    {"image", kImageTypes, "Select Image File", false},
    {"images", kImageTypes, "Select Image File(s)", true},
    {"audio", kAudioTypes, "Select Audio File", false},
    {"audios", kAudioTypes, "Select Audio File(s)", true},
    {"video", kVideoTypes, "Select Video File", false},
    {"videos", kVideoTypes, "Select Video File(s)", true},
}};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The file a panel choice names: a link chosen in the panel stands for the file it points to.
std::string resolvedChoice(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

bool LibraryArea::openFile(const MovieValue& value) {
  if (!value || value->empty()) return false;
  std::string text = decodeXmlText(*value);
  std::string kind = text;
  bool copy = true;
  if (size_t comma = text.find(','); comma != std::string::npos) {
    kind = text.substr(0, comma);
    std::string flag = lowerCase(text.substr(comma + 1, text.find(',', comma + 1) - comma - 1));
    copy = flag != "false" && flag != "0";
  }
  // With a copy the kind becomes the front of a file name in the temporary media folder.
  if (copy && !isSingleName(kind)) {
    LOG_W("Not a file kind: %s", kind.c_str());
    return false;
  }

  OpenPanelRequest request{"Select File(s)", {}, homeFolder(), "", true};
  for (const auto& entry : kFileKinds) {
    if (kind == entry.kind) request = {entry.title, entry.types, homeFolder(), "", entry.multiple};
  }
  std::optional<std::vector<std::string>> chosen;
  {
    NormalWindowLevel level(*platform_.application);
    chosen = platform_.filePanels->runOpenPanel(request);
  }
  if (!chosen || chosen->empty()) return false;
  const std::string& path = chosen->front();
  if (!copy) return context_.sendXMLToFlash("OpenFileRequest", "Location", "file://" + path);

  auto temp = tempLocation();
  // The kind in front of a name near the limit would pass it: the name is shortened instead.
  std::string target = temp ? joinPath(*temp, shortenedName(kind + lastPathComponent(path), nameLimit(*temp))) : "";
  std::string error = "no temporary media folder";
  // A copy never replaces a file of the lesson's media.
  if (!temp || !copyRegularFile(resolvedChoice(path), target, false, &error)) {
    LOG_W("Failed to copy %s (%s)", path.c_str(), error.c_str());
    return false;
  }
  LOG_D("Copied %s to %s", path.c_str(), target.c_str());
  return context_.sendXMLToFlash("OpenFileRequest", "Location", "file://" + target);
}

bool LibraryArea::copyTempImage(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value) return false;
  std::string path = decodeXmlText(*value);
  struct stat source;
  if (path.empty() || lstat(path.c_str(), &source) != 0) return false;
  if (!S_ISREG(source.st_mode)) {
    LOG_W("Not a regular file, not copied: %s", path.c_str());
    return false;
  }
  auto temp = tempLocation();
  if (!temp) {
    LOG_W("Failed to copy %s: %s", path.c_str(), "no temporary media folder");
    return false;
  }
  std::string target = joinPath(*temp, lastPathComponent(path));
  struct stat existing;
  if (lstat(target.c_str(), &existing) == 0) {
    // The file is in the temporary media folder already: it stays as it is.
    if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) return true;
    // A regular file is replaced by the copy in one step; anything else has to go first.
    if (!S_ISREG(existing.st_mode)) removeTree(target);
  }
  std::string error;
  if (!copyRegularFile(path, target, true, &error)) {
    LOG_W("Failed to copy %s to %s: %s", path.c_str(), target.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace mirovale

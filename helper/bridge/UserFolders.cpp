#include "helper/bridge/UserFolders.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Log.h"

namespace mirovale {

bool createDirectory(const std::string& path) {
  if (!pathExists(path)) {
    LOG_D("Creating path %s", path.c_str());
    if (mkdir(path.c_str(), 0777) != 0) LOG_E("Unable to create path %s", path.c_str());
  } else if (!isDirectoryThroughUserLink(path)) {
    // A file, or a link that is not the user's own, where the folder belongs is not the folder.
    LOG_E("Unable to create path %s", path.c_str());
    return false;
  }
  return isDirectoryThroughUserLink(path);
}

std::string tempFolderPath() { return joinPath(joinPath(preferencesFolder(), "Bramtel"), "Temp"); }

std::optional<std::string> tempLocation() {
  std::string temp = tempFolderPath();
  std::string bramtel = parentPath(temp);
  if (!createDirectory(bramtel)) {
    LOG_W("Unable to create %s", "Bramtel");
    return std::nullopt;
  }
  // The media folder is emptied and replaced: a link there is never followed, or emptying it
  // would empty the folder it names.
  bool link = isSymbolicLink(temp);
  if (link) LOG_E("Unable to create path %s", temp.c_str());
  if (link || !createDirectory(temp)) {
    LOG_W("Unable to create %s", "Temp");
    return std::nullopt;
  }
  return temp;
}

std::optional<std::string> xmlFolder() {
  auto temp = tempLocation();
  if (!temp) return std::nullopt;
  std::string bramtel = joinPath(parentPath(*temp), "Bramtel");
  if (!createDirectory(bramtel)) {
    LOG_W("Unable to create %s", "Bramtel");
    return std::nullopt;
  }
  std::string folder = joinPath(bramtel, "MiroVale");
  if (!createDirectory(folder)) {
    LOG_W("Unable to create %s", "MiroVale");
    return std::nullopt;
  }
  return folder;
}

}  // namespace mirovale

#include "helper/library/PlayerSettings.h"

#include <sys/stat.h>

#include "platform/Files.h"

namespace mirovale {

std::string PlayerSettings::folder(bool create) {
  std::string path = preferencesFolder();
  for (const char* level : kLevels) {
    path = joinPath(path, level);
    // A level that cannot be made shows when the files in it cannot be copied.
    if (create) mkdir(path.c_str(), 0700);
  }
  return path;
}

}  // namespace mirovale

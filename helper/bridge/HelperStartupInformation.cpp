// What the movie learns right after its start-up request: where the image library file is, and
// the (emptied) temporary media folder with the version and the keyboard language.

#include "helper/bridge/Helper.h"
#include "helper/bridge/UserFolders.h"
#include "platform/Files.h"
#include "platform/KeyboardLayout.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

namespace {

// The language part of a layout's language code ("fr_CA" gives "fr"); "en" when there is none.
std::string keyboardLanguage(const std::optional<std::string>& code) {
  if (!code || code->empty()) return "en";
  std::string language = code->substr(0, code->find('_'));
  return language.empty() ? "en" : language;
}

}  // namespace

bool Helper::sendStartupInformation() {
  LOG_NOT_TESTED();
  // A library file that can no longer be read is set aside by its area before the movie is told
  // where the library is; one that cannot be set aside either is not named to the movie.
  bool libraryReadable = true;
  for (const auto& area : areas_) libraryReadable = area->sendingStartupInformation() && libraryReadable;
  auto folder = xmlFolder();
  std::string categories = folder ? joinPath(*folder, "Category.xml") : "";
  if (folder && libraryReadable && isRegularFileThroughUserLink(categories)) {
    sendXMLToFlash("ImagesXml", "Location", categories);
  } else {
    // The template beside the movie, which reads it relative to its own location.
    sendXMLToFlash("ImagesXml", "Location", "scripts/img/Category.xml");
  }

  if (!tempLocation()) LOG_W("Failed to create mirovale folder");

  auto layout = platform_.keyboardLayout->currentLayout();
  std::string language = keyboardLanguage(layout ? layout->languageCode : std::nullopt);
  LOG_D("Keyboard locale=%s", language.c_str());

  // Media half unpacked or packed when an earlier run ended go first.
  std::string temp = tempFolderPath();
  for (const auto& leftover : removeWorkFiles(temp)) LOG_I("Removed %s, left by an unfinished run", leftover.c_str());

  // Whatever stands at the folder's place goes, a file or a link too (links are removed, never
  // followed); tempLocation then makes the folder again, empty. A folder that could not be
  // emptied is not the movie's to use: it gets no path.
  bool emptied = true;
  if (pathExists(temp)) {
    std::string error;
    emptied = removeTree(temp, &error);
    if (!emptied) LOG_W("Failed to remove folder %s: %s", temp.c_str(), error.c_str());
  }
  std::string location = emptied ? tempLocation().value_or("") : "";
  return sendXMLToFlash("Temp", "tmpLocation", location + "," + _version.value_or("") + "," + language);
}

}  // namespace mirovale

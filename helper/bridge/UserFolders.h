#pragma once
// The per-user folders below the preferences folder:
//   Bramtel/Temp              the temporary media folder of the open lesson
//   Bramtel/Bramtel/MiroVale  the data folder (derived from the temporary folder's path)

#include <optional>
#include <string>

namespace mirovale {

// The temporary media folder and the data folder, each missing level made; nothing when a level
// cannot be made.
std::optional<std::string> tempLocation();
std::optional<std::string> xmlFolder();
// One folder level; answers whether something exists at the path afterwards.
bool createDirectory(const std::string& path);
// Where the temporary media folder belongs, whether or not something stands there.
std::string tempFolderPath();

}  // namespace mirovale

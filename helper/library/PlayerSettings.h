#pragma once
// Where the movie player plug-in keeps its per-user global settings: a folder seven levels below
// the preferences folder, one of them named after the plug-in maker's web domain.

#include <array>
#include <string>

namespace mirovale {

struct PlayerSettings {
  // The plug-in maker's web domain, as the player names its settings domain folder.
  static constexpr char kDomainFolder[] = "player.bramtel.example";
  // The levels below the preferences folder, outermost first.
  static constexpr std::array<const char*, 7> kLevels = {"Macromedia", "Flash Player", kDomainFolder, "support",
                                                        "flashplayer", "sys", "#local"};
  // The player's global settings file, and the name the user's own takes while the preset is in
  // its place.
  static constexpr char kSettingsFile[] = "settings.sol";
  static constexpr char kKeptSuffix[] = ".bak";

  // The folder's path below the preferences folder; with `create`, each missing level is made.
  static std::string folder(bool create);
};

}  // namespace mirovale

#pragma once
// Modal file panels: the save panel that asks where a file goes and the open panel that lets the
// user pick files. Each call runs the panel to its end on the main thread.

#include <optional>
#include <string>
#include <vector>

namespace mirovale {

struct SavePanelRequest {
  std::string title;
  std::string message;
  // Extensions without the dot; the first is the one added to a name that has none of them.
  // Empty: any name.
  std::vector<std::string> allowedTypes;
  std::string directory;
  std::string fileName;
};

// What the user chose in a save panel.
struct SavePanelChoice {
  std::string path;  // ending in one of the allowed types
  // The user agreed to replace a file at exactly this path. Without that agreement a file found
  // there is never replaced: the write fails instead.
  bool replace = false;
  bool operator==(const SavePanelChoice&) const = default;
};

struct OpenPanelRequest {
  std::string title;
  std::vector<std::string> allowedTypes;  // empty: any file
  std::string directory;
  std::string fileName;
  bool multipleSelection = false;
  // Folders are chosen instead of files.
  bool chooseFolders = false;
};

class FilePanels {
 public:
  virtual ~FilePanels() = default;

  // The chosen path, ending in one of the allowed types, and whether the user agreed to replace
  // a file there; nothing when the user cancels.
  virtual std::optional<SavePanelChoice> runSavePanel(const SavePanelRequest& request) = 0;
  // The chosen paths (one unless several may be selected), in the order the panel lists them;
  // nothing when the user cancels.
  virtual std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) = 0;
};

// The chosen save path with the first allowed type added when its extension (compared without
// case) is none of them, as save panels do.
std::string withAllowedType(const std::string& path, const std::vector<std::string>& allowedTypes);

}  // namespace mirovale

#pragma once
// File panels of a Linux desktop: each panel is one run of the zenity program, started with an
// argument vector (no shell) and awaited; its standard output is the chosen path, whole, or the
// chosen paths between separators that no path holds. The file
// chooser confirms replacing the name as typed; when an allowed type is added to it afterwards
// and a file of that name exists, a question asks whether to replace that file.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FilePanels.h"

namespace mirovale {

class ZenityFilePanels : public FilePanels {
 public:
  // Declines, with the reason, without a display (DISPLAY or WAYLAND_DISPLAY) or without the
  // program: `program` when given, else "zenity" found on PATH.
  static std::unique_ptr<ZenityFilePanels> create(std::string* reason,
                                                  std::optional<std::string> program = std::nullopt);

  std::optional<SavePanelChoice> runSavePanel(const SavePanelRequest& request) override;
  std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) override;

 private:
  explicit ZenityFilePanels(std::string program) : program_(std::move(program)) {}
  // The path zenity printed, or with `several` the paths; nothing when it was cancelled or failed.
  std::optional<std::vector<std::string>> run(const std::vector<std::string>& arguments, bool several);
  // Whether the user agrees to replace the file at the path.
  bool confirmReplacing(const std::string& path);

  std::string program_;
};

}  // namespace mirovale

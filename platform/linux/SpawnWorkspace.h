#pragma once
// The workspace on this system: applications are started with posix_spawn and an argument
// vector, files and URLs are handed to xdg-open.

#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace mirovale {

class SpawnWorkspace : public Workspace {
 public:
  bool launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                         std::string* error) override;
  bool openFile(const std::string& path, std::string* error) override;
  bool openURL(const std::string& url, std::string* error) override;

  // The argument vector that starts the application (its program first, as a full path);
  // nothing, with *error, when the value names no startable application.
  static std::optional<std::vector<std::string>> applicationCommand(const std::string& application,
                                                                    std::string* error);
};

}  // namespace mirovale

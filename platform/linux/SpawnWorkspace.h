#pragma once
// The workspace on this system: applications are started with posix_spawn and an argument
// vector, files and URLs are handed to xdg-open.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace mirovale {

class SpawnWorkspace : public Workspace {
 public:
  // How long an open waits for xdg-open to say that it found no application. It looks for one
  // in about a second, several on a busy machine; shorter and such a failure is answered as an
  // open (and only logged when it comes), longer and a desktop where xdg-open runs the
  // application itself keeps the caller waiting that long.
  static constexpr std::chrono::milliseconds kOpenerPatience{5000};

  explicit SpawnWorkspace(std::chrono::milliseconds openerPatience = kOpenerPatience)
      : openerPatience_(openerPatience) {}

  bool launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                         std::string* error) override;
  bool openFile(const std::string& path, std::string* error) override;
  bool openURL(const std::string& url, std::string* error) override;

  // The argument vector that starts the application (its program first, as a full path);
  // nothing, with *error, when the value names no startable application.
  static std::optional<std::vector<std::string>> applicationCommand(const std::string& application,
                                                                    std::string* error);

 private:
  std::chrono::milliseconds openerPatience_;
};

}  // namespace mirovale

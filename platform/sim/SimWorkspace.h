#pragma once
// A workspace that starts nothing: it records each request and answers as told.

#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace mirovale {

class SimWorkspace : public Workspace {
 public:
  struct Launch {
    std::string application;
    std::vector<std::string> arguments;
    bool operator==(const Launch&) const = default;
  };

  bool launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                         std::string* error) override;
  bool openFile(const std::string& path, std::string* error) override;
  bool openURL(const std::string& url, std::string* error) override;

  // What was asked, in order, whether or not it was refused.
  std::vector<Launch> launches;
  std::vector<std::string> openedFiles;
  std::vector<std::string> openedURLs;
  // Makes every request fail.
  bool fail = false;
};

}  // namespace mirovale

#pragma once
// A workspace that starts nothing: it refuses what every workspace refuses (WorkspaceRequests.h),
// records each other request and answers as told. Any application or file it is given a well-formed
// name of counts as there.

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

  // What was started or opened, in order.
  std::vector<Launch> launches;
  std::vector<std::string> openedFiles;
  std::vector<std::string> openedURLs;
  // Makes every request fail (nothing is recorded).
  bool fail = false;
};

}  // namespace mirovale

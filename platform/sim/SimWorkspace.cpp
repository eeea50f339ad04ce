#include "platform/sim/SimWorkspace.h"

namespace mirovale {

namespace {
bool answer(bool fail, std::string* error) {
  if (fail && error) *error = "refused by the simulation";
  return !fail;
}
}  // namespace

bool SimWorkspace::launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                                     std::string* error) {
  launches.push_back({application, arguments});
  return answer(fail, error);
}

bool SimWorkspace::openFile(const std::string& path, std::string* error) {
  openedFiles.push_back(path);
  return answer(fail, error);
}

bool SimWorkspace::openURL(const std::string& url, std::string* error) {
  openedURLs.push_back(url);
  return answer(fail, error);
}

}  // namespace mirovale

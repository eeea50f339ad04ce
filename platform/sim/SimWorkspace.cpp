/*
 * A workspace that records what it is asked to launch or open: each request is first checked by
 * the shared refusal rules, then against the fail switch, and only accepted requests are appended
 * to launches, openedFiles or openedURLs.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/WorkspaceRequests.h"

namespace mirovale {

namespace {
// Whether the request goes on: neither refused on its face nor made to fail.
bool accepted(const std::optional<std::string>& refused, bool fail, std::string* error) {
  if (refused || fail) {
    // A refusal's own message wins over the generic one; error may be null.
    if (error) *error = refused ? *refused : "refused by the simulation";
    return false;
  }
  return true;
}
}  // namespace

bool SimWorkspace::launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                                     std::string* error) {
  if (!accepted(refusedApplicationName(application), fail, error)) return false;
  // Recorded in order, with the arguments as given.
  launches.push_back({application, arguments});
  return true;
}

bool SimWorkspace::openFile(const std::string& path, std::string* error) {
  if (!accepted(refusedFilePath(path), fail, error)) return false;
  openedFiles.push_back(path);
  return true;
}

bool SimWorkspace::openURL(const std::string& url, std::string* error) {
  if (!accepted(refusedURL(url), fail, error)) return false;
  openedURLs.push_back(url);
  return true;
}

}  // namespace mirovale

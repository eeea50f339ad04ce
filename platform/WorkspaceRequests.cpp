/*
 * Refuses requests by tests on the text alone, looking at nothing on disk.
 */
#include "platform/WorkspaceRequests.h"

namespace mirovale {

std::optional<std::string> refusedApplicationName(const std::string& application) {
  if (application.empty() || application.find('\0') != std::string::npos) return "no application named";
  // A bare name like "editor" passes, "bin/editor" is refused, and "/usr/bin/editor" passes.
  if (application.find('/') != std::string::npos && application[0] != '/') return "not a full path";
  return std::nullopt;
}

std::optional<std::string> refusedFilePath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return "not a full path";
  return std::nullopt;
}

std::optional<std::string> refusedURL(const std::string& url) {
  size_t colon = url.find(':');
  // The scheme before the colon must not be empty: ":x" and "example" fail while "mailto:a"
  // passes, and a leading '-' is refused even with a colon.
  if (colon == std::string::npos || colon == 0 || url[0] == '-' || url.find('\0') != std::string::npos) {
    return "not a URL";
  }
  return std::nullopt;
}

}  // namespace mirovale

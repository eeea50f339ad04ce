#pragma once
// What every workspace refuses before it looks any further: requests that name nothing that could
// be started or opened. Each check answers the reason, or nothing when the request may go on.

#include <optional>
#include <string>

namespace mirovale {

// An empty name, one holding a NUL, or a relative path (one with "/" that is not a full path):
// that would name whatever the folder the program runs in holds.
std::optional<std::string> refusedApplicationName(const std::string& application);
// Anything but a full path: an opener would take a relative one from its own folder, or read
// one beginning with '-' as an option.
std::optional<std::string> refusedFilePath(const std::string& path);
// Anything without a scheme before a colon, or beginning with '-'.
std::optional<std::string> refusedURL(const std::string& url);

}  // namespace mirovale

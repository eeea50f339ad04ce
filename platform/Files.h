#pragma once
// File operations that several areas share, with the safety rules every handler follows.

#include <optional>
#include <string>
#include <string_view>

namespace mirovale {

// The user's preferences folder: $XDG_CONFIG_HOME, else ~/.config. Made when missing.
std::string preferencesFolder();

// Something (file, folder, link) exists at the path; links are not followed.
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);     // a real folder, not a link to one
bool isRegularFile(const std::string& path);   // a real file, not a link to one

// Writes the whole data to a temporary file in the same folder and renames it over the path, so
// the file holds the old content or the new, never a part. On failure *error says why.
bool writeFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);
std::optional<std::string> readFile(const std::string& path, std::string* error = nullptr);

// Removes the path with all it holds; links are removed, never followed.
bool removeTree(const std::string& path, std::string* error = nullptr);

// A movie value that becomes part of a file name must be one name: not empty, no "/", not "."
// or "..", no NUL.
bool isSingleName(std::string_view name);

// "ENOSPC" and friends as words a person can act on.
std::string describeError(int errorNumber);

std::string lastPathComponent(const std::string& path);
std::string parentPath(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace mirovale

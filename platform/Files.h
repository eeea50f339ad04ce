#pragma once
// File operations that several areas share, with the safety rules every handler follows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovale {

// The user's home folder: $HOME, else the password database's entry.
std::string homeFolder();
// The user's preferences folder: $XDG_CONFIG_HOME, else ~/.config. Its missing levels below the
// home folder are made, never the home folder itself.
std::string preferencesFolder();
// The user's videos folder: the one the XDG user-dirs configuration names (XDG_VIDEOS_DIR in
// user-dirs.dirs of the preferences folder), else ~/Videos. Made when missing; nothing (and
// *error says why) when it cannot be.
std::optional<std::string> videosFolder(std::string* error = nullptr);

// Something (file, folder, link) exists at the path; links are not followed.
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);     // a real folder, not a link to one
bool isRegularFile(const std::string& path);   // a real file, not a link to one
bool isSymbolicLink(const std::string& path);
// A folder or a regular file at the path, or a link of the user's own to one (followUserLink).
bool isDirectoryThroughUserLink(const std::string& path);
bool isRegularFileThroughUserLink(const std::string& path);
// A regular file (links followed) that this user may execute.
bool isExecutableFile(const std::string& path);

// Where a write at the path lands: the path itself, or the file named by a link standing there
// when the link is the user's own and lies in a folder that not everyone may write to. The link
// is read once and a link naming another link is refused, so the place checked is the place
// written. Nothing, with *error, when the link is refused.
std::optional<std::string> followUserLink(const std::string& path, std::string* error = nullptr);

// Writes the whole data to a temporary file in the same folder and renames it over the path, so
// the file holds the old content or the new, never a part. An existing file keeps its mode, a
// link of the user's own is written through (followUserLink). On failure *error says why. Without
// `replace` an existing file is kept and the write fails ("already exists").
bool writeFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr,
                         bool replace = true);
// Copies a regular file (a link is refused, never followed) through a temporary file beside the
// target. Without `replace` an existing target is kept and the copy fails ("already exists").
bool copyRegularFile(const std::string& source, const std::string& target, bool replace,
                     std::string* error = nullptr);
// Replaces the file at a fixed name in a folder that others may write to (/tmp) with the whole
// data: written to an exclusively created temporary file beside it and renamed over the name. A
// link standing at the name is replaced, never followed; a name held by another user's file or
// link is refused ("a file of another user"), and so is a folder.
bool replaceFileAtFixedName(const std::string& path, std::string_view data, std::string* error = nullptr);
// Whether a link in a file's place is followed, followed only when it is a link of the user's own
// (followUserLink: the rule the user's own files are written by), or refused.
enum class Links { follow, userOnly, refuse };
// Files that are read are opened without blocking (a FIFO is never waited for) and taken only as
// regular files: a FIFO, a device or a folder, also behind a followed link, is refused ("not a
// regular file"); a refused link is "the name is a link". -1 on failure (*error says why);
// *size gets the file's size.
int openRegularFile(const std::string& path, Links links, std::string* error = nullptr, std::uint64_t* size = nullptr);
// The same for a name in an open folder, a link there refused: a file reached one folder at a
// time, however long its whole path.
int openRegularFileAt(int folder, const std::string& name, std::string* error = nullptr, std::uint64_t* size = nullptr);
// Reads a regular file, opened as openRegularFile opens it, of at most maxBytes; a larger file is
// refused ("file too large").
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes, std::string* error = nullptr,
                                           Links links = Links::follow);
// Bytes readFile takes: far more than any settings or list file holds.
inline constexpr size_t kMaxReadBytes = size_t{64} << 20;
// readRegularFile with kMaxReadBytes.
std::optional<std::string> readFile(const std::string& path, std::string* error = nullptr);

// A file without a name in the folder, open for reading and writing: it never shows and is gone
// when the descriptor closes. -1 on failure (*error says why).
int createUnnamedFile(const std::string& folder, std::string* error = nullptr);

// The names in a folder, sorted, without "." and ".."; empty when it cannot be opened or read,
// and then *error says why.
std::vector<std::string> folderEntries(const std::string& folder, std::string* error = nullptr);
// The same for an open folder (the descriptor stays the caller's, its offset moved); false, with
// *error, when it cannot be read to its end.
bool folderEntriesAt(int folder, std::vector<std::string>* names, std::string* error = nullptr);

// Removes the path with all it holds; links are removed, never followed. A tree of any depth
// takes a few descriptors only.
bool removeTree(const std::string& path, std::string* error = nullptr);

// Work files of a folder (its archive being packed, a new content being unpacked) lie beside it
// under hidden names that begin with "." and the folder's name and "-": the mkstemp pattern for
// one, with the suffix after the "XXXXXX".
std::string workFilePattern(const std::string& folder, const std::string& suffix = "");
// Removes the work files of the folder that a run which ended before them left behind; answers
// their paths.
std::vector<std::string> removeWorkFiles(const std::string& folder);

// A movie value that becomes part of a file name must be one name: not empty, no "/", not "."
// or "..", no NUL.
bool isSingleName(std::string_view name);

// "ENOSPC" and friends as words a person can act on.
std::string describeError(int errorNumber);

// The file URL of a path: bytes outside the unreserved set percent-encoded; a folder's URL ends
// with "/".
std::string fileUrl(const std::string& path, bool folder);
std::string lastPathComponent(const std::string& path);
// The last component's text after its last ".", as given; "" when there is none, or the dot
// begins the name (".bmp" has no extension).
std::string pathExtension(const std::string& path);
std::string parentPath(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace mirovale

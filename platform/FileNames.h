#pragma once
// Names made from other names (a temporary file beside a file, a copy named after its source)
// that must still fit the folder's limit on the length of a name.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirovale {

// The longest name, in bytes, that the folder's file system takes (NAME_MAX where it does not
// say).
std::size_t nameLimit(const std::string& folder);

// The name as it is when it has at most maxBytes; otherwise its part before the extension is cut
// (at a character's start) and followed by "~" and eight hexadecimal digits of the whole name, so
// that two long names that begin alike still get names of their own. The extension is kept.
std::string shortenedName(const std::string& name, std::size_t maxBytes);

// A hidden name beside the path for a temporary file or folder that then takes the path's place:
// "." + the path's name + "." + `letters` random letters and digits, the name cut so that the
// whole fits the folder's limit.
std::string temporaryNameBeside(const std::string& path, int letters);

// The name of a temporary file of ours that may show in a folder for a while (a whole-file write
// on a file system without unnamed files, or one about to take its target's place): a hidden
// name of a fixed form, ".mirovale-tmp-" and random letters and digits, that fits any folder.
// Such names are never media or documents: packing leaves them out, and a write in the folder
// removes those that nobody writes any more (AtomicFile).
std::string temporaryFileName();
bool isTemporaryFileName(std::string_view name);

}  // namespace mirovale

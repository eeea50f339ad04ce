#pragma once
// A library file ("Category.xml", "MyImageCategory.xml") that is there but cannot be read as one
// (not a regular file, too large, not XML) would stay in the way of every later write: it is set
// aside beside itself, never deleted, so that the library starts again and the teacher still has
// the old file.
//
// Main thread.

#include <optional>
#include <string>

namespace mirovale::imagelibrary {

// Why the file at the path cannot be read as a library document; nothing when it can, or when
// nothing is there. Read as every library file is: never waiting on a FIFO, never past
// kMaxDocumentBytes, following only a link of the user's own.
std::optional<std::string> whyUnreadable(const std::string& path);

// Reports the file with one E line naming it and why, and renames it beside itself with the
// suffix ".unreadable" (then "-2", "-3", ... where that name is taken), with W naming where it
// went. Whether the name is free now.
bool setAsideUnreadable(const std::string& path, const std::string& why);

}  // namespace mirovale::imagelibrary

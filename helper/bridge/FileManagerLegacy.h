#pragma once
// The older copy operation of the file manager, for systems whose file manager lacks the newer
// one (copyItemAtPath:toPath:error:, which reports why a copy failed).

#include <string>

#include "platform/ItemCopy.h"

namespace mirovale::file_manager_legacy {

// Copies a file, a folder with all it holds, or a link to a name where nothing stands yet (see
// copyItem: nothing is followed, the copy appears whole or not at all). The handler is asked for
// each item inside a folder that cannot be copied whether the copy goes on without it; without
// one the first failure ends the copy. Answers the copy result.
bool compCopyPath(const std::string& source, const std::string& destination, const ItemCopyErrorHandler& handler);

}  // namespace mirovale::file_manager_legacy

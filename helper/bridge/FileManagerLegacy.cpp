#include "helper/bridge/FileManagerLegacy.h"

namespace mirovale::file_manager_legacy {

bool compCopyPath(const std::string& source, const std::string& destination, const ItemCopyErrorHandler& handler) {
  // The older operation reports no reason: its handler is the only one told.
  return copyItem(source, destination, nullptr, handler);
}

}  // namespace mirovale::file_manager_legacy

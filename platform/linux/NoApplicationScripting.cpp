/*
 * Every script fails here, with no result and a message saying why.
 */
#include "platform/linux/NoApplicationScripting.h"

namespace mirovale {

ScriptResult NoApplicationScripting::runScript(const std::string&) {
  return {std::nullopt, std::string("No script runner on this system")};
}

}  // namespace mirovale

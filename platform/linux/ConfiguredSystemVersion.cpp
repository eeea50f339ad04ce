#include "platform/linux/ConfiguredSystemVersion.h"

#include <cstdlib>

namespace mirovale {

std::optional<std::uint32_t> ConfiguredSystemVersion::gestaltSystemVersion() const {
  const char* text = std::getenv("MIROVALE_SYSTEM_VERSION");
  return parseSystemVersion(text && *text ? text : "10.7");
}

}  // namespace mirovale

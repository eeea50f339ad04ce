#include "platform/linux/ConfiguredSystemVersion.h"

#include <cstdlib>

#include "platform/Log.h"

namespace mirovale {

std::optional<std::uint32_t> ConfiguredSystemVersion::gestaltSystemVersion() const {
  const char* text = std::getenv("MIROVALE_SYSTEM_VERSION");
  if (!text || !*text) return parseSystemVersion("10.7");
  auto version = parseSystemVersion(text);
  // The call fails, as the selector's does, and a failed call counts as a system before 10.7.
  if (!version) {
    LOG_W("MIROVALE_SYSTEM_VERSION \"%s\" is not a version like 10.6.8: taken as a system before 10.7", text);
  }
  return version;
}

}  // namespace mirovale

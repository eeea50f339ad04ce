#pragma once
// The system version for code that differs before and from 10.7: MIROVALE_SYSTEM_VERSION
// (written like 10.6.8), 10.7 when it is not set.

#include "platform/SystemVersion.h"

namespace mirovale {

class ConfiguredSystemVersion : public SystemVersion {
 public:
  std::optional<std::uint32_t> gestaltSystemVersion() const override;
};

}  // namespace mirovale

#pragma once
// The system version as Gestalt's 'sysv' selector answers it: 0x1068 for 10.6.8, 0x1070 for
// 10.7.0. Nothing when the call fails.

#include <cstdint>
#include <optional>
#include <string>

namespace mirovale {

class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  virtual std::optional<std::uint32_t> gestaltSystemVersion() const = 0;
};

// Reads "10.6.8" as 0x1068; digits past 9 are held at 9, as the selector does. Nothing for a
// text that is not such a version.
std::optional<std::uint32_t> parseSystemVersion(const std::string& text);

}  // namespace mirovale

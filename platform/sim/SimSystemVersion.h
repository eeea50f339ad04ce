/*
 * A settable system version for tests: gestaltSystemVersion answers the held value, which set can
 * change or clear.
 */
#pragma once

#include "platform/SystemVersion.h"

namespace mirovale {

class SimSystemVersion : public SystemVersion {
 public:
  explicit SimSystemVersion(std::optional<std::uint32_t> value = 0x1070) : value_(value) {}
  std::optional<std::uint32_t> gestaltSystemVersion() const override { return value_; }
  void set(std::optional<std::uint32_t> value) { value_ = value; }

 private:
  std::optional<std::uint32_t> value_;
};

}  // namespace mirovale

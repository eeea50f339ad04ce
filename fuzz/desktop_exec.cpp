// The Exec line of a desktop entry, as any installed application may write it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/DesktopApplications.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view exec(reinterpret_cast<const char*>(data), size);
  if (auto arguments = mirovale::parseDesktopExec(exec)) {
    for (const auto& argument : *arguments) {
      if (argument.size() > size) __builtin_trap();
    }
  }
  return 0;
}

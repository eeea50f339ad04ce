// Zoom texts read from another application's pop-up: any bytes, in the locales that write the
// percent sign differently, must answer a finite number or nothing, never read past the text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/LocaleNumbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kLocales[] = {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8", "C"};
  if (size == 0) return 0;
  setenv("LC_ALL", kLocales[data[0] % 5], 1);
  auto number = mirovale::parseLocalePercent(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (number && !std::isfinite(*number)) abort();
  return 0;
}

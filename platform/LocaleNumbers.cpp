#include "platform/LocaleNumbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace mirovale {

namespace {

// The user's locale for numbers as ICU names it ("de_DE" from "de_DE.UTF-8@euro"); the root
// locale for "C", "POSIX" or nothing.
std::string numericLocale() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string name = value;
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return "";
    return name;
  }
  return "";
}

}  // namespace

std::optional<double> parseLocalePercent(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(text.size() + 1, u'\0');
  int32_t length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string locale = numericLocale();
  UNumberFormat* format = unum_open(UNUM_PERCENT, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t position = 0;
  double number = unum_parseDouble(format, wide.data(), length, &position, &status);
  unum_close(format);
  // The whole text must be the number, as a formatter parsing a whole string requires.
  if (U_FAILURE(status) || position != length || !std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace mirovale

#include "platform/LocaleNumbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <unicode/uchar.h>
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

// Locales differ in the space they put between number and sign (none, a space, a no-break
// space, a narrow no-break space), and people type any of them; none of them changes the number.
bool isSpace(char16_t c) { return u_isUWhiteSpace(c) || u_charType(c) == U_SPACE_SEPARATOR; }

bool isPercentSign(char16_t c, const std::u16string& localeSign) {
  return c == u'%' || c == u'\u066A' || c == u'\uFF05' || (localeSign.size() == 1 && c == localeSign[0]);
}

std::u16string percentSymbol(UNumberFormat* format) {
  UErrorCode status = U_ZERO_ERROR;
  char16_t symbol[8] = {};
  int32_t length = unum_getSymbol(format, UNUM_PERCENT_SYMBOL, symbol, 8, &status);
  if (U_FAILURE(status) || length <= 0 || length > 8) return u"%";
  return std::u16string(symbol, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<double> parseLocalePercent(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(text.size() + 1, u'\0');
  int32_t length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  wide.resize(static_cast<std::size_t>(length));
  std::string locale = numericLocale();
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u16string localeSign = percentSymbol(format);

  // One percent sign, before or after the number; spaces anywhere are dropped, grouping
  // spaces ("1 250 %") included.
  std::u16string number;
  int signs = 0;
  bool signFirst = false;
  for (char16_t c : wide) {
    if (isSpace(c)) continue;
    if (isPercentSign(c, localeSign)) {
      signFirst = number.empty();
      ++signs;
      continue;
    }
    if (signs && !signFirst) {  // something after a closing sign
      signs = 0;
      break;
    }
    number.push_back(c);
  }
  std::optional<double> answer;
  if (signs == 1 && !number.empty()) {
    int32_t position = 0;
    double value = unum_parseDouble(format, number.data(), static_cast<int32_t>(number.size()), &position, &status);
    // The whole rest must be the number, as a formatter parsing a whole string requires.
    if (U_SUCCESS(status) && position == static_cast<int32_t>(number.size()) && std::isfinite(value)) {
      answer = value / 100;
    }
  }
  unum_close(format);
  return answer;
}

}  // namespace mirovale

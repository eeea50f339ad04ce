#pragma once
// Numbers as the user's locale writes them for people (not for files: those use the C locale).

#include <optional>
#include <string_view>

namespace mirovale {

// A percentage in the user's locale: 1.25 for "125%", "125 %" or "%125", "12,5 %" in German.
// Read leniently: spaces of any kind (space, no-break space, narrow no-break space) anywhere,
// and one percent sign before or after the number. Nothing when the rest is not one number of
// the locale. The locale is the first of LC_ALL, LC_NUMERIC and LANG that is set.
std::optional<double> parseLocalePercent(std::string_view text);

}  // namespace mirovale

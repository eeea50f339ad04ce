#pragma once
// Numbers as the user's locale writes them for people (not for files: those use the C locale).

#include <optional>
#include <string_view>

namespace mirovale {

// A percentage as a percent-style number format of the user's locale reads it ("125%" in
// English, "125 %" in German and French): 1.25 for 125 %. Nothing when the text does not parse
// as a whole. The locale is the first of LC_ALL, LC_NUMERIC and LANG that is set.
std::optional<double> parseLocalePercent(std::string_view text);

}  // namespace mirovale

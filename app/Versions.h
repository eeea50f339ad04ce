#pragma once
// Version texts ("10.1.102.64") compared number by number, so that 10.10 is newer than 10.9.

#include <optional>
#include <string>
#include <vector>

namespace mirovale::versions {

// The numbers of a version text, one per part separated by ".": each part's leading digits. The
// numbers end at the first part that does not begin with a digit; nothing when the first does
// not, or when a number is too large to read.
std::optional<std::vector<unsigned long>> numbers(const std::string& text);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`; a missing part
// counts as 0, so 10.1 and 10.1.0 are the same.
int compare(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);

}  // namespace mirovale::versions

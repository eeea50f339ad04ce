/*
 * Reads a version text into numbers, part by part with std::from_chars, and compares two such
 * lists element by element, padding the shorter with zeros.
 */
#include "app/Versions.h"

#include <charconv>

namespace mirovale::versions {

std::optional<std::vector<unsigned long>> numbers(const std::string& text) {
  std::vector<unsigned long> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('.', start);
    if (end == std::string::npos) end = text.size();
    unsigned long number = 0;
    auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, number);
    if (error == std::errc::result_out_of_range) return std::nullopt;
    // An empty part ends the list, as after the trailing dot in "10.", and so does a part starting
    // with a non-digit; "9beta" still gives 9, since only leading digits are read.
    if (error != std::errc() || stop == text.data() + start) break;
    parts.push_back(number);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

int compare(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    unsigned long x = i < a.size() ? a[i] : 0;
    unsigned long y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace mirovale::versions

#pragma once
// Figures of repeated runs: the median with the spread (smallest and largest), as the benchmarks
// print them.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace mirovale::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "12.3 [11.9-13.0]", each number with that many decimals.
inline std::string spread(const std::vector<double>& v, int decimals = 1) {
  if (v.empty()) return "-";
  auto [low, high] = std::minmax_element(v.begin(), v.end());
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, "%.*f", decimals, median(v));
  std::snprintf(b, sizeof b, "%.*f", decimals, *low);
  std::snprintf(c, sizeof c, "%.*f", decimals, *high);
  return std::string(a) + " [" + b + "-" + c + "]";
}

// Ratios of paired runs (each round's own pair), so that the machine's state in that round
// cancels out.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (b[i] != 0) out.push_back(a[i] / b[i]);
  }
  return out;
}

inline const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace mirovale::bench

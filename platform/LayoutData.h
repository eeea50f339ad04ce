#pragma once
// Writes keyboard layout data in the two forms the key-code resolution reads: the Unicode
// layout ('uchr' form) and the KCHR character tables. Backings build their layouts with these
// from what each key produces in four states.

#include <array>
#include <cstdint>
#include <vector>

namespace mirovale {

// The states a layout is built for, in the order of its tables.
enum LayoutState : int { kStatePlain = 0, kStateShift = 1, kStateLevel3 = 2, kStateShiftLevel3 = 3 };
inline constexpr int kLayoutStates = 4;
inline constexpr int kLayoutKeys = 128;

// What each virtual key code produces in each state; 0 for nothing.
using KeyOutputs = std::array<std::array<char32_t, kLayoutStates>, kLayoutKeys>;

// One keyboard type with four tables of 128 keys. Characters that the output values cannot hold
// directly (U+4000 to U+BFFF) go through state records; characters past U+FFFF and 0 are no
// output.
std::vector<std::uint8_t> buildUnicodeLayoutData(const KeyOutputs& outputs);

// Four tables of 128 keys, chosen by Shift and the third-level (Option) modifier. Characters past
// 255 are written as 0; 128 to 255 are Latin-1.
std::vector<std::uint8_t> buildKchrData(const KeyOutputs& outputs);

}  // namespace mirovale

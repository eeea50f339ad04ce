#pragma once
// Finds the key that produces a character in Unicode layout data ('uchr' form).

#include <cstdint>
#include <span>
#include <string_view>

namespace mirovale::keys {

// The key code of the first key that produces `ch`: keyboard types, then tables, then key codes,
// each in ascending order. kNoKeyCode when none does, and for data too short for what it claims.
std::uint16_t keyCodeForUnicodeUnit(std::span<const std::uint8_t> uchr, char16_t ch);

// The same for the first UTF-16 unit of the text; kNoKeyCode for an empty text.
std::uint16_t keyCodeForKeyboard(std::span<const std::uint8_t> uchr, std::string_view text);

}  // namespace mirovale::keys

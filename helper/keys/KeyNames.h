#pragma once
// The standard key names a key request may use, each with the fixed virtual key code of its key.

#include <cstdint>
#include <string_view>

namespace mirovale::keys {

// The code a character search answers when no key of the layout produces the character.
inline constexpr std::uint16_t kNoKeyCode = 0xFFFF;

// The code of the standard key name that equals the whole text (case-sensitive), or 0 when the
// text is no standard key name. 0 is also the code of a real key; callers read it as "no name"
// and go on to the character searches.
std::uint16_t standardKeyCodeForCharacter(std::string_view text);

}  // namespace mirovale::keys

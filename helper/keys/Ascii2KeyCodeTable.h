#pragma once
// The character-to-key table built from the current script's KCHR keyboard resource: building
// it and reading a character's key from it. The keyboard layout service is handed in.

#include <cstdint>
#include <span>
#include <string_view>

namespace mirovale {
class KeyboardLayout;
}

namespace mirovale::keys {

struct Ascii2KeyCodeTable {
  std::int16_t transtableid;
  // Length byte, then up to 255 bytes; filled only when the resource was found.
  unsigned char transtablename[256];
  // Key code (0 to 127) per character code, -1 for none.
  std::int16_t transtable[256];
};

// The status for a keyboard resource that is not there.
inline constexpr int kResourceNotFound = -192;

// Fills the entries from KCHR data: for every character the earliest table that produces it
// wins, within it the lowest key code. Tables past the end of the data are not read; a count of
// 0 or less leaves every entry at -1.
void FillAscii2KeyCodeTable(Ascii2KeyCodeTable* table, std::span<const std::uint8_t> kchr);

// Builds the table from the current script's keyboard resource: 0, or kResourceNotFound (every
// entry then stays -1).
int InitAscii2KeyCodeTable(const KeyboardLayout& layout, Ascii2KeyCodeTable* table);
// The entry of a character: a key code, -1 for none; 0 for a character outside 0 to 255.
std::int16_t AsciiToKeyCode(const Ascii2KeyCodeTable* table, std::int16_t character);

// The key code of the text's first character from a freshly built table: kNoKeyCode when no key
// produces it or for an empty text, 0 for a character outside 0 to 255.
std::uint16_t keyCodeForKCharacter(const KeyboardLayout& layout, std::string_view text);

}  // namespace mirovale::keys

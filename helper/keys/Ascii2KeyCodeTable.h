#pragma once
// The character-to-key table built from the current script's KCHR keyboard resource, and the
// plain functions around it: building, checking and reading the table, translating a key code
// back to a character, and testing which keys are down. The keyboard layout service is handed in
// as the first argument.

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

// The Resource Manager's status for a resource that is not there.
inline constexpr int kResourceNotFound = -192;

// Fills the entries from KCHR data: for every character the earliest table that produces it
// wins, within it the lowest key code. Tables past the end of the data are not read; a count of
// 0 or less leaves every entry at -1.
void FillAscii2KeyCodeTable(Ascii2KeyCodeTable* table, std::span<const std::uint8_t> kchr);
// The character of a key code through KCHR data: the modifier byte (bits 8 to 15) chooses the
// table. Answers 0 for data too short for the table it names. Dead keys are not composed.
std::uint32_t KeyTranslate(std::span<const std::uint8_t> kchr, std::uint16_t keyCode, std::uint32_t* state);

// Builds the table from the current script's keyboard resource: 0, or kResourceNotFound (every
// entry then stays -1).
int InitAscii2KeyCodeTable(const KeyboardLayout& layout, Ascii2KeyCodeTable* table);
// Rebuilds the table when the current script's keyboard has changed since it was built;
// *rebuilt tells whether it did. Answers the rebuild's status, or 0.
int ValidateAscii2KeyCodeTable(const KeyboardLayout& layout, Ascii2KeyCodeTable* table, bool* rebuilt);
unsigned char* GetKchrName(Ascii2KeyCodeTable* table);
// The entry of a character: a key code, -1 for none; 0 for a character outside 0 to 255.
std::int16_t AsciiToKeyCode(const Ascii2KeyCodeTable* table, std::int16_t character);
// The character a key code gives in the current script's keyboard (0 when there is none).
signed char KeyCodeToAscii(const KeyboardLayout& layout, std::uint16_t keyCode);

// Key-state tests on one snapshot of the keys. A key code outside 0 to 127, a character without
// a key and a count of 0 or less answer false. The further arguments of the two "Multiple" forms
// are ints.
bool TestForKeyDown(const KeyboardLayout& layout, std::int16_t keyCode);
bool TestForMultipleKeysDown(const KeyboardLayout& layout, int count, ...);
bool TestForArrayOfKeysDown(const KeyboardLayout& layout, std::int16_t count, const std::int16_t* keyCodes);
bool TestForAsciiKeyDown(const KeyboardLayout& layout, const Ascii2KeyCodeTable* table, std::int16_t character);
bool TestForMultipleAsciiKeysDown(const KeyboardLayout& layout, const Ascii2KeyCodeTable* table, int count, ...);
bool TestForArrayOfAsciiKeysDown(const KeyboardLayout& layout, const Ascii2KeyCodeTable* table, std::int16_t count,
                                 const std::uint8_t* characters);

// The key code of the text's first character from a freshly built table: kNoKeyCode when no key
// produces it or for an empty text, 0 for a character outside 0 to 255.
std::uint16_t keyCodeForKCharacter(const KeyboardLayout& layout, std::string_view text);

}  // namespace mirovale::keys

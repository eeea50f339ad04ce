// KCHR keyboard resource data from outside: building the character-to-key table and translating a
// key code read nothing past the data's end, and every entry is a key code or -1.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "helper/keys/Ascii2KeyCodeTable.h"

// The first two bytes are the key code (with its modifier byte) to translate; the rest is the
// resource data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirovale::keys;
  if (size < 2) return 0;
  std::uint16_t keyCode = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  std::span<const std::uint8_t> kchr(data + 2, size - 2);
  Ascii2KeyCodeTable table{};
  FillAscii2KeyCodeTable(&table, kchr);
  for (std::int16_t entry : table.transtable)
    if (entry < -1 || entry > 127) abort();
  std::uint32_t state = 0;
  if (KeyTranslate(kchr, keyCode, &state) > 0xFF) abort();
  return 0;
}

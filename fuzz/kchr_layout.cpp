// KCHR keyboard resource data from outside: building the character-to-key table reads nothing
// past the data's end, and every entry is a key code or -1.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "helper/keys/Ascii2KeyCodeTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirovale::keys;
  std::span<const std::uint8_t> kchr(data, size);
  Ascii2KeyCodeTable table{};
  FillAscii2KeyCodeTable(&table, kchr);
  for (std::int16_t entry : table.transtable)
    if (entry < -1 || entry > 127) abort();
  return 0;
}

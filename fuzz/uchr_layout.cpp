// Unicode keyboard layout data from outside: the search reads nothing past the data's end and
// answers a key code within the tables' key counts or the no-key code.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "helper/keys/KeyNames.h"
#include "helper/keys/UnicodeLayoutSearch.h"

// The first two bytes are the character searched for; the rest is the layout data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirovale::keys;
  if (size < 2) return 0;
  char16_t ch = static_cast<char16_t>(data[0] | (data[1] << 8));
  std::span<const std::uint8_t> layout(data + 2, size - 2);
  std::uint16_t code = keyCodeForUnicodeUnit(layout, ch);
  // A key code is an index into a table that lies inside the data.
  if (code != kNoKeyCode && static_cast<size_t>(code) * 2 >= layout.size()) abort();
  return 0;
}

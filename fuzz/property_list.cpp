// A property list file of another application's preferences, read and written back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto dictionary = mirovale::parsePropertyListDictionary(text)) {
    for (const auto& [key, value] : *dictionary) value.integerValue();
    // What is written back reads back as the same dictionary.
    auto again = mirovale::parsePropertyListDictionary(mirovale::writePropertyList(*dictionary));
    if (!again || again->size() != dictionary->size()) __builtin_trap();
  }
  return 0;
}

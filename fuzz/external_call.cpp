// Feeds arbitrary bytes to the external-interface call reader: as a request and as one value.
// Whatever was read must read back the same after writing it out again, apart from what the
// format itself loses (see normalized).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "helper/movie/Serializer.h"
#include "platform/Log.h"

using mirovale::CallDictionary;
using mirovale::CallList;
using mirovale::CallValue;
using mirovale::Serializer;

namespace {

// The value as reading its written form gives it back: an empty list or dictionary is written
// without children and reads as nothing; an entry that reads as nothing is dropped, which can
// leave a list or dictionary empty, but still there.
CallValue normalized(const CallValue& value) {
  return std::visit(
      [&](const auto& v) -> CallValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CallList>) {
          if (v.empty()) return {};
          CallList out;
          for (const auto& entry : v) {
            if (CallValue n = normalized(entry); !n.isNothing()) out.push_back(std::move(n));
          }
          return out;
        } else if constexpr (std::is_same_v<T, CallDictionary>) {
          if (v.empty()) return {};
          CallDictionary out;
          for (const auto& [key, entry] : v) {
            if (CallValue n = normalized(entry); !n.isNothing()) out.emplace(key, std::move(n));
          }
          return out;
        } else {
          return value;
        }
      },
      value.value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

// Values are compared through their written texts: a NaN is written the same each time but
// never equals itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string name, error;
  CallList arguments;
  if (Serializer::readFunction(text, &name, &arguments, &error)) {
    std::string request = Serializer::writeFunctionName(name, arguments);
    std::string readName, readError;
    CallList readArguments;
    if (!Serializer::readFunction(request, &readName, &readArguments, &readError)) __builtin_trap();
    CallList expected;
    for (const auto& argument : arguments) expected.push_back(normalized(argument));
    if (readName != name || Serializer::writeFunctionName(readName, readArguments) !=
                                Serializer::writeFunctionName(name, expected)) {
      __builtin_trap();
    }
  }

  CallValue value = Serializer::objectFromResult(text);
  CallValue again = Serializer::objectFromResult(Serializer::resultFromObject(value));
  if (Serializer::resultFromObject(again) != Serializer::resultFromObject(normalized(value))) __builtin_trap();
  return 0;
}

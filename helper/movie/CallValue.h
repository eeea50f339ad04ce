#pragma once
// A value of the Flash external-interface call text: nothing, a boolean, a text, a number, a
// list or a dictionary with text keys.

#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "helper/movie/MiroBoolean.h"

namespace mirovale {

struct CallValue;
using CallList = std::vector<CallValue>;
using CallDictionary = std::map<std::string, CallValue>;

struct CallValue {
  std::variant<std::monostate, MiroBoolean, std::string, double, CallList, CallDictionary> value;

  CallValue() = default;
  CallValue(MiroBoolean b) : value(b) {}
  CallValue(std::string s) : value(std::move(s)) {}
  CallValue(const char* s) : value(std::string(s)) {}
  // Any number is held as a 64-bit float; a bare bool is refused so that it cannot silently
  // become the number 0 or 1 (booleans are MiroBoolean).
  template <typename N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>)
  CallValue(N n) : value(static_cast<double>(n)) {}
  CallValue(bool) = delete;
  CallValue(CallList list) : value(std::move(list)) {}
  CallValue(CallDictionary dict) : value(std::move(dict)) {}

  bool isNothing() const { return std::holds_alternative<std::monostate>(value); }
  bool operator==(const CallValue& other) const = default;
};

}  // namespace mirovale

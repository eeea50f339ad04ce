#pragma once
// A value of the Flash external-interface call text: nothing, a boolean, a text, a number, a
// list or a dictionary with text keys.

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "helper/bridge/MiroBoolean.h"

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
  CallValue(double d) : value(d) {}
  CallValue(CallList list) : value(std::move(list)) {}
  CallValue(CallDictionary dict) : value(std::move(dict)) {}

  bool isNothing() const { return std::holds_alternative<std::monostate>(value); }
  bool operator==(const CallValue& other) const = default;
};

}  // namespace mirovale

/*
 * Matches the whole text of a key request against a fixed list of standard key names and answers
 * that key's code, or 0 when no name matches, by a linear look through the table.
 */
#include "helper/keys/KeyNames.h"

#include <array>
#include <utility>

namespace mirovale::keys {

namespace {

// The match is exact, so "PAGE UP" needs its single space and capital letters; "page up" or
// "PAGEUP" answer 0.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 31> kStandardKeys{{
    {"RETURN", 36}, {"TAB", 48},   {"SPACE", 49},  {"DELETE", 51}, {"ESCAPE", 53},
    {"F5", 96},     {"F6", 97},    {"F7", 98},     {"F3", 99},     {"F8", 100},
    {"F9", 101},    {"F11", 103},  {"F13", 105},   {"F16", 106},   {"F14", 107},
    {"F10", 109},   {"F12", 111},  {"F15", 113},   {"HELP", 114},  {"HOME", 115},
    {"PAGE UP", 116}, {"FORWARD DELETE", 117}, {"F4", 118}, {"END", 119}, {"F2", 120},
    {"PAGE DOWN", 121}, {"F1", 122}, {"LEFT", 123}, {"RIGHT", 124}, {"DOWN", 125},
    {"UP", 126},
}};

}  // namespace

std::uint16_t standardKeyCodeForCharacter(std::string_view text) {
  for (const auto& [name, code] : kStandardKeys) {
    if (name == text) return code;
  }
  return 0;
}

}  // namespace mirovale::keys

#pragma once
// New unique identifiers for entries of the image library and the image folder.

#include <string>

namespace mirovale {

// A fresh random UUID as text: 36 characters, upper-case hexadecimal digits in groups of
// 8-4-4-4-12 joined by hyphens.
std::string newIdentifier();

}  // namespace mirovale

#pragma once
// File names of a given length in bytes, as teachers' pictures have them: three-byte characters
// (as Chinese and Japanese names have) with ASCII to fill, then the extension.

#include <cstddef>
#include <string>

namespace mirovale::test {

inline std::string nameOfLength(std::size_t bytes, const std::string& extension = ".jpg") {
  std::string name;
  while (name.size() + 3 + extension.size() <= bytes) name += "\xe5\x86\x99";
  while (name.size() + extension.size() < bytes) name += "x";
  return name + extension;
}

// The lengths that matter: the longest that fitted before (247), the first that did not, and the
// longest a Linux file system takes.
inline constexpr std::size_t kNameLengths[] = {247, 248, 255};

}  // namespace mirovale::test

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace mirovale::test {

// A new empty folder below the test's temporary folder; the caller removes it.
inline std::string makeTempFolder() {
  std::string pattern = ::testing::TempDir() + "mirovale-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return {};
  return name.data();
}

}  // namespace mirovale::test

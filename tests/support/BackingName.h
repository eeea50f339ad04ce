#pragma once
// Readable names for the instances of a typed contract suite: each backing driver names itself
// in `kName` ("Sim", "XvfbWithOpenbox"), so a test reads KeyPosterContract/Sim.<case>.

#include <string>

namespace mirovale::test {

struct BackingName {
  template <typename Driver>
  static std::string GetName(int) {
    return Driver::kName;
  }
};

}  // namespace mirovale::test

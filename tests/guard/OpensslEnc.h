#pragma once
// Runs the openssl program's "enc" command, the reference the lesson cipher is checked against.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovale::test {

class OpensslEnc {
 public:
  // The openssl program found on PATH; nothing when it is not installed.
  static std::optional<std::string> find();

  // `openssl enc -des-cbc -provider legacy -provider default -K key -iv iv -a -A` plus options
  // (e.g. "-d", "-nopad") on input, run with an argument vector. Its output, or nothing when it
  // fails; *errors then holds what it wrote to standard error.
  static std::optional<std::string> desCbc(const std::string& program, std::string_view keyHex,
                                           std::string_view ivHex, std::string_view input,
                                           const std::vector<std::string>& options,
                                           std::string* errors = nullptr);
};

}  // namespace mirovale::test

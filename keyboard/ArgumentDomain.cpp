/*
 * Turns the argument list into a name-to-value map once, and stringForKey only reads that map
 * afterwards.
 */
#include "keyboard/ArgumentDomain.h"

namespace mirovale {

ArgumentDomain::ArgumentDomain(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (i + 1 == arguments.size()) break;
    // The next argument is taken as the value whatever it looks like, so "-a -b" gives "a" the
    // value "-b".
    std::string value = arguments[++i];
    // A repeated name keeps its last non-empty value.
    if (!value.empty()) values_[argument.substr(1)] = value;
  }
}

ArgumentDomain ArgumentDomain::fromCommandLine(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ArgumentDomain(arguments);
}

std::optional<std::string> ArgumentDomain::stringForKey(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace mirovale

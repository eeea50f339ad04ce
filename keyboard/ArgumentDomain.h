#pragma once
// The named options of the command line, as the user defaults' argument domain holds them: each
// "-name value" pair gives the option "name" the value "value". An option name without a value
// after it (the last argument) gives that option no value, and so does an empty value.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirovale {

class ArgumentDomain {
 public:
  // The arguments without the program's name.
  explicit ArgumentDomain(const std::vector<std::string>& arguments);
  static ArgumentDomain fromCommandLine(int argc, char** argv);

  std::optional<std::string> stringForKey(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace mirovale

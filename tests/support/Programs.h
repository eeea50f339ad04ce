#pragma once
// Runs a program with an argument vector (no shell) and collects its standard output.

#include <optional>
#include <string>
#include <vector>

namespace mirovale::test {

// The program's standard output, or nothing when it could not be run or did not exit with 0.
// Standard error goes to /dev/null unless `errorFile` names a file to append it to.
std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& errorFile = "");

// Whether the program is on PATH.
bool haveProgram(const std::string& name);

}  // namespace mirovale::test

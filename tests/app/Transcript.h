#pragma once
// The main program's output lines made readable: each "BramtelData" callback becomes
// "NAME ELEMENT=VALUE" with the value decoded; every other line ("@loadMovie ...") stays.

#include <string>
#include <vector>

namespace mirovale::test {

std::vector<std::string> transcript(const std::string& output);
// The index of the first line beginning with `prefix`; -1 when there is none.
int indexOf(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace mirovale::test

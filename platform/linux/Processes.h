#pragma once
// Other processes of this user as /proc shows them: when a process started (to tell it from a
// later one given the same id), which program it runs, and its environment. Processes of other
// users cannot be read and are never found.
//
// A lineage is what a program started by a child-process launcher carries on as: the launcher
// gives each child a token of its own in the environment variable kLineageVariable, and the
// restart tool gives the program it starts again the token of the process it replaces. So the
// keyboard program started by the main program is found, and ended, also after it has restarted
// itself and is no longer a child.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirovale {

inline constexpr const char* kLineageVariable = "MIROVALE_LINEAGE";

// The start time of the process, in the system's clock ticks since boot; nothing when there is
// no such process.
std::optional<std::uint64_t> processStartTime(pid_t pid);
// Whether the process that started at that time still runs: an ended process that its parent
// has not reaped yet (a zombie) does not.
bool processRuns(pid_t pid, std::uint64_t startTime);
// The program the process runs (its resolved path); nothing when it cannot be read.
std::optional<std::string> processProgram(pid_t pid);
// The value of a variable in the environment the process was started with.
std::optional<std::string> processEnvironmentValue(pid_t pid, const std::string& name);
// The processes of this user, other than this one, whose environment gives the variable that
// value.
std::vector<pid_t> processesWithEnvironment(const std::string& name, const std::string& value);

// A token no other launch shares: this process, when it started, and a count.
std::string newLineageToken();

}  // namespace mirovale

#pragma once
// Starting other programs: always with an argument vector, never through a shell.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirovale {

// Changes to the environment a program is started with, in order: a variable set to a value, or
// (nothing) removed.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts argv[0] (a path, not looked up on PATH) with the argument vector, in a session of its
// own, with standard input and output on /dev/null (the main program's standard output carries
// the movie line protocol) and standard error shared. Nobody waits for it: a detached thread
// only reaps it when it ends. Answers its process id; on failure nothing, and *error says why.
std::optional<pid_t> spawnDetached(const std::vector<std::string>& argv, std::string* error = nullptr,
                                   const EnvironmentChanges& environment = {});

// spawnDetached, then waits up to `patience` for the program to end. False, with *error, when
// it could not be started or ended in that time with a failure; true when it ended well or still
// runs (it is then reaped when it ends, and a failure then is logged with W naming the last
// argument).
bool spawnDetachedExpectingSuccess(const std::vector<std::string>& argv, std::chrono::milliseconds patience,
                                   std::string* error = nullptr);

// Starts argv[0] as a child that this process keeps and reaps itself (no new session), in
// `workingFolder` when given; its standard input and output are /dev/null, so it never reads or
// writes the main program's movie lines. Answers its process id; on failure nothing.
std::optional<pid_t> spawnChild(const std::vector<std::string>& argv, const std::optional<std::string>& workingFolder,
                                std::string* error = nullptr, const EnvironmentChanges& environment = {});

// Runs argv[0] with the argument vector and waits for it to end; its standard output is
// collected into *output when given. Answers its exit status, or nothing when it could not be
// started or was ended by a signal (*error says why).
std::optional<int> runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                              std::string* error = nullptr, const EnvironmentChanges& environment = {});

// The first executable file named `name` in the folders of PATH; nothing when there is none.
std::optional<std::string> findOnPath(const std::string& name);

// The zenity program for dialogs on the desktop: `program` when given, else zenity on PATH.
// Nothing, with the reason, when there is no display (X or Wayland) or no such program.
std::optional<std::string> findDesktopZenity(std::string* reason, std::optional<std::string> program = std::nullopt);

}  // namespace mirovale

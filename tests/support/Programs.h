#pragma once
// Runs programs with an argument vector (no shell), for tests and benchmarks.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mirovale::test {

struct ProgramOptions {
  int standardOutput = -1;        // a descriptor for standard output; -1: /dev/null
  std::string standardErrorFile;  // a file to append standard error to; empty: /dev/null
  // The whole environment ("NAME=value"); nothing: this process's.
  std::optional<std::vector<std::string>> environment;
  // In a process group of its own. A program a test stops with SIGSTOP needs it: in the test's
  // group, the kernel continues it (SIGHUP, SIGCONT) when the shell that started the tests ends.
  bool ownProcessGroup = false;
};

// Starts the program (looked up on PATH) with standard input from /dev/null; -1 when it cannot.
pid_t startProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// The program's standard output, or nothing when it could not be run or did not exit with 0.
std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& errorFile = "");

// Whether the program is on PATH.
bool haveProgram(const std::string& name);

}  // namespace mirovale::test

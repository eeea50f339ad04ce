/*
 * startProgram spawns a program found on PATH, with standard input from /dev/null. Its standard
 * output goes to a given descriptor or /dev/null, and its standard error is appended to a file or
 * sent to /dev/null. It can optionally get an environment and a process group of its own.
 * runProgram builds on it: it hands the child the write end of a pipe, reads the pipe to its end,
 * reaps the child and keeps the text only on exit status 0. haveProgram checks each PATH folder
 * for an executable file of that name.
 */
#include "support/Programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace mirovale::test {

pid_t startProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  std::vector<char*> args;
  // posix_spawnp takes char* const[]; the strings in argv outlive the call, so pointing into them
  // is enough.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.environment) {
    for (const auto& e : *options.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child, so the parent's own standard input is never shared.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.standardOutput >= 0) {
    // The copy at descriptor 1 loses close-on-exec, so the child keeps it even when the original
    // was opened with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.standardErrorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, options.standardErrorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.ownProcessGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own process id its group id.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting errno; any nonzero value is reported
  // as -1.
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), options.environment ? env.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& errorFile) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child except through the dup2 onto its standard output.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  ProgramOptions options;
  options.standardOutput = fds[1];
  options.standardErrorFile = errorFile;
  pid_t pid = startProgram(argv, options);
  // The parent's write end must close here, or read would never see end of file after the child
  // exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[65536];
  // A read of 0 is end of file. EINTR is retried, and any other error stops reading with what has
  // been gathered so far.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal, or one exiting nonzero, gives nothing, even after its output was
  // read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH element yields "/name", which is checked like any other folder.
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace mirovale::test

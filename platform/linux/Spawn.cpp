/*
 * Starts programs through posix_spawn from an argument vector. Each public starter builds a
 * SpawnSetup (signals at default, standard input on /dev/null, optionally a new session), adds its
 * own action for standard output and calls the local spawn, which builds a changed copy of environ
 * when asked. They differ in reaping: spawnDetached leaves it to a detached thread,
 * spawnDetachedExpectingSuccess shares the child's end with that thread through an End, runProgram
 * reads its pipe to end-of-file and waits itself, and spawnChild hands the pid to the caller.
 * findOnPath and findDesktopZenity only look programs up.
 */
#include "platform/linux/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Files.h"
#include "platform/Log.h"

// POSIX has programs declare environ themselves; no header is relied on for it.
extern char** environ;

namespace mirovale {

namespace {

// The argument vector as posix_spawn takes it; valid while `argv` lives.
std::vector<char*> cArguments(const std::vector<std::string>& argv) {
  std::vector<char*> arguments;
  // posix_spawn takes non-const pointers but does not write through them; the trailing null ends
  // the vector, so {"/bin/true"} becomes two pointers.
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  return arguments;
}

// Spawn attributes and file actions, released with the object.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;

  explicit SpawnSetup(bool newSession) {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // The child starts with every signal at its default and none blocked, whatever this
    // process ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A new session detaches the child from this program's terminal and process group, so signals
    // sent to that group do not reach it.
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    // File actions run in the child before the program starts, in the order they were added.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// This process's environment with the changes made.
std::vector<std::string> changedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : changes) {
    std::string prefix = name + "=";
    // The prefix ends in '=', so a change to PATH removes "PATH=..." but not "PATHS=...". Changes
    // apply in order, so {A set to 1, then A removed} leaves no A.
    std::erase_if(entries, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

std::optional<pid_t> spawn(const std::vector<std::string>& argv, SpawnSetup& setup, std::string* error,
                           const EnvironmentChanges& changes = {}) {
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "no program";
    return std::nullopt;
  }
  auto arguments = cArguments(argv);
  std::vector<std::string> entries;
  std::vector<char*> environment;
  // With no changes the child gets environ itself; otherwise entries must outlive posix_spawn,
  // since environment points into its strings.
  if (!changes.empty()) {
    entries = changedEnvironment(changes);
    environment = cArguments(entries);
  }
  pid_t pid = 0;
  // posix_spawn answers an error number rather than setting errno, hence status goes to
  // describeError.
  int status = posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, arguments.data(),
                           changes.empty() ? environ : environment.data());
  if (status != 0) {
    if (error) *error = describeError(status);
    return std::nullopt;
  }
  return pid;
}

int waitForChild(pid_t pid) {
  int status = 0;
  // Only an interrupted wait is retried.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::optional<pid_t> spawnDetached(const std::vector<std::string>& argv, std::string* error,
                                   const EnvironmentChanges& environment) {
  SpawnSetup setup(true);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto pid = spawn(argv, setup, error, environment);
  // The thread keeps only the pid and outlives the call; reaping keeps the ended child from
  // staying a zombie.
  if (pid) std::thread([child = *pid] { waitForChild(child); }).detach();
  return pid;
}

bool spawnDetachedExpectingSuccess(const std::vector<std::string>& argv, std::chrono::milliseconds patience,
                                   std::string* error) {
  // Shared with the reaping thread, which may outlive this call.
  struct End {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
    bool answered = false;
  };
  // Shared so that the thread's copy keeps End alive after this call has returned.
  auto end = std::make_shared<End>();
  SpawnSetup setup(true);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto pid = spawn(argv, setup, error);
  if (!pid) return false;
  // For a program "/usr/bin/tool" that exits with 4 this gives "tool ended with status 4"; exit 0
  // gives nothing.
  auto failure = [name = lastPathComponent(argv[0])](int status) -> std::optional<std::string> {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return WIFEXITED(status) ? name + " ended with status " + std::to_string(WEXITSTATUS(status))
                             : name + " was ended by a signal";
  };
  // argv is not empty here, since spawn refused an empty one, so argv.back() exists.
  std::thread([child = *pid, end, failure, what = argv.back()] {
    int status = waitForChild(child);
    std::lock_guard<std::mutex> lock(end->mutex);
    end->status = status;
    end->ended.notify_all();
    // Too late for the answer, which took it as started: the log still says so.
    if (end->answered) {
      if (auto why = failure(status)) LOG_W("Could not open %s: %s", what.c_str(), why->c_str());
    }
  }).detach();
  std::unique_lock<std::mutex> lock(end->mutex);
  // The predicate is checked again after every wakeup; false means the patience ran out with no
  // status.
  if (!end->ended.wait_for(lock, patience, [&] { return end->status.has_value(); })) {
    end->answered = true;
    return true;
  }
  auto why = failure(*end->status);
  // The reason is written only when error is given; the result still says failure.
  if (why && error) *error = *why;
  return !why;
}

std::optional<pid_t> spawnChild(const std::vector<std::string>& argv, const std::optional<std::string>& workingFolder,
                                std::string* error, const EnvironmentChanges& environment) {
  SpawnSetup setup(false);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The change of folder is a file action, so it happens in the child before the program starts
  // and leaves this process's folder as it was.
  if (workingFolder) posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder->c_str());
  return spawn(argv, setup, error, environment);
}

std::optional<int> runProgram(const std::vector<std::string>& argv, std::string* output, std::string* error,
                              const EnvironmentChanges& environment) {
  int pipeFds[2] = {-1, -1};
  // The pipe is made only when output is wanted; close-on-exec keeps both ends out of the program,
  // which sees the write end only as the standard output the dup2 action gives it.
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error) *error = describeError(errno);
    return std::nullopt;
  }
  SpawnSetup setup(false);
  if (output) {
    posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  auto pid = spawn(argv, setup, error, environment);
  if (output) {
    // This process's write end must be closed before reading, or the pipe keeps a writer and read
    // never sees end-of-file; it is also closed when spawn failed.
    close(pipeFds[1]);
    if (pid) {
      char buffer[4096];
      // Read to end-of-file before waiting, so a child that fills the pipe is never left blocked
      // while this process waits for it.
      for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(buffer, static_cast<size_t>(n));
      }
    }
    close(pipeFds[0]);
  }
  if (!pid) return std::nullopt;
  int status = waitForChild(*pid);
  // waitpid is not asked for stopped children, so any status here that is not an exit is an end by
  // a signal.
  if (!WIFEXITED(status)) {
    if (error) *error = "ended by a signal";
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

std::optional<std::string> findOnPath(const std::string& name) {
  if (!isSingleName(name)) return std::nullopt;
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to three fixed folders.
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // Each entry is visited once, including an empty one after a trailing colon: for "/a:/b:" the
  // entries are "/a", "/b" and "", and the loop ends when start passes the end.
  while (start <= folders.size()) {
    size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(start, colon - start);
    // Only absolute folders: an empty or relative entry would depend on the working folder.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = joinPath(folder, name);
      if (isExecutableFile(candidate)) return candidate;
    }
    start = colon + 1;
  }
  return std::nullopt;
}

std::optional<std::string> findDesktopZenity(std::string* reason, std::optional<std::string> program) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A non-empty value in either variable counts as a display.
  if ((!display || !*display) && (!wayland || !*wayland)) {
    *reason = "no display";
    return std::nullopt;
  }
  if (!program) program = findOnPath("zenity");
  // A given program is checked as well, not only one found on PATH.
  if (!program || !isExecutableFile(*program)) {
    *reason = "zenity is not installed";
    return std::nullopt;
  }
  return program;
}

}  // namespace mirovale

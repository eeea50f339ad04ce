#pragma once
// Child processes started with an argument vector (never through a shell). A launcher starts
// them; each started process is one ChildProcess object. Releasing the object does not stop the
// process: the launcher reaps it when it ends.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirovale {

class RunLoop;

struct ChildProcessRequest {
  std::string launchPath;
  std::vector<std::string> arguments;          // without the program name
  std::optional<std::string> workingFolder;    // the launcher's own when not given
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual pid_t processIdentifier() const = 0;
  // Whether it still runs, or a program that carries on in its place: one that restarted itself
  // through the restart tool, which is no child any more. Reaps the child once it has ended.
  virtual bool isRunning() = 0;
  // Asks it, and what carries on in its place, to end (SIGTERM); nothing happens for what has
  // already ended.
  virtual void terminate() = 0;
  // Waits for it to end and answers its termination status.
  virtual int waitUntilExit() = 0;
  // The exit code, or 128 plus the signal number when a signal ended it; nothing while it runs.
  // Reaps the child once it has ended.
  virtual std::optional<int> terminationStatus() = 0;
  // Runs `ended` on the main thread, through `loop`, as soon as the child has ended, however it
  // ended; at once (on a later turn of the loop) when it has ended already. Only the child is
  // watched, not what carries on in its place after a restart. A second call replaces the first;
  // `ended` never runs once this object is released.
  virtual void whenEnded(RunLoop& loop, std::function<void()> ended) = 0;
};

class ChildProcessLauncher {
 public:
  virtual ~ChildProcessLauncher() = default;
  // Starts the program and answers at once; nothing, with the reason in *error, when it cannot be
  // started (missing, not executable, no such working folder).
  virtual std::unique_ptr<ChildProcess> launch(const ChildProcessRequest& request, std::string* error) = 0;
};

}  // namespace mirovale

#pragma once
// Records the programs it is asked to start instead of starting them. It refuses, as a real start
// would, a program that is not an executable file and a working folder that is not there. A
// simulated program ends as a program does on terminate (status 128 + SIGTERM); tests end the
// recorded processes otherwise, or make the next start fail. A process's end reaches whoever
// watches it (whenEnded) through the run loop, as a real end does.

#include <map>
#include <memory>

#include "platform/ChildProcess.h"

namespace mirovale {

class SimChildProcessLauncher : public ChildProcessLauncher {
 public:
  struct Launch {
    ChildProcessRequest request;
    pid_t pid;
  };

  std::unique_ptr<ChildProcess> launch(const ChildProcessRequest& request, std::string* error) override;

  const std::vector<Launch>& launches() const { return launches_; }
  // Ends a started process with that status (it has ended on its own, or after a terminate).
  void end(pid_t pid, int status = 0);
  bool running(pid_t pid) const;
  bool terminateRequested(pid_t pid) const;
  // The next launch fails with that reason.
  void failNextLaunch(std::string reason) { failure_ = std::move(reason); }

  struct State {
    std::optional<int> status;
    bool terminateRequested = false;
    // Who watches for the end (whenEnded), on which loop; let go when the process object is.
    RunLoop* loop = nullptr;
    std::shared_ptr<std::function<void()>> ended;
    // Sets the status and tells the watcher, once.
    void end(int endStatus);
    void tellWatcher();
  };

 private:
  std::vector<Launch> launches_;
  std::map<pid_t, std::shared_ptr<State>> states_;
  std::optional<std::string> failure_;
  pid_t nextPid_ = 5001;
};

}  // namespace mirovale

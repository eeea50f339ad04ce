#include "platform/linux/SpawnChildProcessLauncher.h"

#include "platform/linux/Processes.h"
#include "platform/linux/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>


namespace mirovale {

namespace {

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// How many times terminate() looks again for processes of the lineage: a restart under way may
// start the next one while the first are being ended. More only costs a look at /proc.
constexpr int kTerminateRounds = 3;

class SpawnedChildProcess : public ChildProcess {
 public:
  SpawnedChildProcess(pid_t pid, std::string lineage, std::shared_ptr<SpawnChildProcessLauncher::Orphans> orphans)
      : pid_(pid), lineage_(std::move(lineage)), orphans_(std::move(orphans)) {}

  ~SpawnedChildProcess() override {
    if (childRunning()) {
      std::lock_guard lock(orphans_->mutex);
      orphans_->pids.push_back(pid_);
    }
  }

  pid_t processIdentifier() const override { return pid_; }

  // The child, or a program that carries on in its place after restarting itself.
  bool isRunning() override { return childRunning() || !processesWithEnvironment(kLineageVariable, lineage_).empty(); }

  // Until it is reaped the pid cannot be given to another process, so the signal reaches ours.
  // What carries on in its place is found by its lineage, as often as a restart under way may
  // start another.
  void terminate() override {
    if (childRunning()) kill(pid_, SIGTERM);
    std::set<pid_t> asked;
    for (int round = 0; round < kTerminateRounds; ++round) {
      bool more = false;
      for (pid_t pid : processesWithEnvironment(kLineageVariable, lineage_)) {
        if (pid == pid_ || !asked.insert(pid).second) continue;
        kill(pid, SIGTERM);
        more = true;
      }
      if (!more) break;
    }
  }

  bool childRunning() {
    if (status_) return false;
    int waitStatus = 0;
    pid_t r = waitpid(pid_, &waitStatus, WNOHANG);
    if (r == pid_) {
      status_ = statusOf(waitStatus);
      return false;
    }
    if (r < 0 && errno == ECHILD) {  // reaped elsewhere
      status_ = -1;
      return false;
    }
    return true;
  }

  int waitUntilExit() override {
    while (!status_) {
      int waitStatus = 0;
      pid_t r = waitpid(pid_, &waitStatus, 0);
      if (r == pid_) {
        status_ = statusOf(waitStatus);
      } else if (r < 0 && errno != EINTR) {
        status_ = -1;
      }
    }
    return *status_;
  }

  std::optional<int> terminationStatus() override {
    childRunning();
    return status_;
  }

 private:
  pid_t pid_;
  std::string lineage_;
  std::optional<int> status_;
  std::shared_ptr<SpawnChildProcessLauncher::Orphans> orphans_;
};

}  // namespace

void SpawnChildProcessLauncher::Orphans::reapEnded() {
  std::lock_guard lock(mutex);
  std::erase_if(pids, [](pid_t pid) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

SpawnChildProcessLauncher::SpawnChildProcessLauncher() : orphans_(std::make_shared<Orphans>()) {}

SpawnChildProcessLauncher::~SpawnChildProcessLauncher() { orphans_->reapEnded(); }

std::unique_ptr<ChildProcess> SpawnChildProcessLauncher::launch(const ChildProcessRequest& request,
                                                                std::string* error) {
  orphans_->reapEnded();
  std::vector<std::string> argv = {request.launchPath};
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::string lineage = newLineageToken();
  auto pid = spawnChild(argv, request.workingFolder, error, {{kLineageVariable, lineage}});
  if (!pid) return nullptr;
  return std::make_unique<SpawnedChildProcess>(*pid, std::move(lineage), orphans_);
}

}  // namespace mirovale

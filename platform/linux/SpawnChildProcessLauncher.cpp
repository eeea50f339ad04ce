#include "platform/linux/SpawnChildProcessLauncher.h"

#include "platform/linux/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>


namespace mirovale {

namespace {

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

class SpawnedChildProcess : public ChildProcess {
 public:
  SpawnedChildProcess(pid_t pid, std::shared_ptr<SpawnChildProcessLauncher::Orphans> orphans)
      : pid_(pid), orphans_(std::move(orphans)) {}

  ~SpawnedChildProcess() override {
    if (isRunning()) {
      std::lock_guard lock(orphans_->mutex);
      orphans_->pids.push_back(pid_);
    }
  }

  pid_t processIdentifier() const override { return pid_; }

  bool isRunning() override {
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

  // Until it is reaped the pid cannot be given to another process, so the signal reaches ours.
  void terminate() override {
    if (isRunning()) kill(pid_, SIGTERM);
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
    isRunning();
    return status_;
  }

 private:
  pid_t pid_;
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
  auto pid = spawnChild(argv, request.workingFolder, error);
  if (!pid) return nullptr;
  return std::make_unique<SpawnedChildProcess>(*pid, orphans_);
}

}  // namespace mirovale

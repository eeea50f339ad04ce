#include "platform/linux/SpawnChildProcessLauncher.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"
#include "platform/linux/Processes.h"
#include "platform/linux/Spawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <thread>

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

using Ended = std::shared_ptr<std::function<void()>>;

// Posts a call of `ended` to the loop; the call is dropped when `ended` has been let go by then.
void postEnded(RunLoop& loop, std::weak_ptr<std::function<void()>> ended) {
  loop.post([ended = std::move(ended)] {
    // Held for the call: the call may release the child, and with it `ended`.
    if (auto call = ended.lock()) (*call)();
  });
}

// A thread ("proc:wait") that waits for a child's process descriptor to become readable, which it
// does when the child ends (zombie or not), and then posts its `ended`. It neither reaps the child
// nor touches the child's object: reaping stays on the main thread. Released, it stops and joins.
class EndWatch {
 public:
  // Takes over neither descriptor; `pidFd` must stay open while the watch lives.
  static std::unique_ptr<EndWatch> start(int pidFd, RunLoop& loop, const Ended& ended) {
    int stop = eventfd(0, EFD_CLOEXEC);
    if (stop < 0) return nullptr;
    return std::unique_ptr<EndWatch>(new EndWatch(pidFd, stop, loop, ended));
  }

  ~EndWatch() {
    std::uint64_t one = 1;
    while (write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(stop_);
  }
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;

 private:
  EndWatch(int pidFd, int stop, RunLoop& loop, const Ended& ended)
      : stop_(stop), thread_([pidFd, stop, &loop, weak = std::weak_ptr(ended)] {
          setCurrentThreadName("proc:wait");
          pollfd fds[2] = {{stop, POLLIN, 0}, {pidFd, POLLIN, 0}};
          while (poll(fds, 2, -1) < 0) {
            if (errno != EINTR) return;
          }
          if (fds[0].revents != 0) return;  // released
          postEnded(loop, weak);
        }) {}

  int stop_;
  std::thread thread_;
};

class SpawnedChildProcess : public ChildProcess {
 public:
  SpawnedChildProcess(pid_t pid, std::string lineage, std::shared_ptr<SpawnChildProcessLauncher::Orphans> orphans)
      : pid_(pid), lineage_(std::move(lineage)), orphans_(std::move(orphans)) {
    // Opened before anyone can reap the child, so that it names this child and no later process
    // given the same id.
    // Called directly: this C library's <sys/pidfd.h> declares it without C linkage.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ < 0) pidFdError_ = errno;
  }

  ~SpawnedChildProcess() override {
    watch_.reset();
    if (pidFd_ >= 0) close(pidFd_);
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

  void whenEnded(RunLoop& loop, std::function<void()> ended) override {
    watch_.reset();
    ended_ = std::make_shared<std::function<void()>>(std::move(ended));
    if (status_) {
      postEnded(loop, ended_);
      return;
    }
    if (pidFd_ >= 0) watch_ = EndWatch::start(pidFd_, loop, ended_);
    // Without a watch the child is reaped only when it is next asked about.
    if (!watch_) {
      LOG_W("Cannot watch for the end of process %d (%s)", static_cast<int>(pid_),
            describeError(pidFd_ < 0 ? pidFdError_ : errno).c_str());
    }
  }

 private:
  pid_t pid_;
  std::string lineage_;
  std::optional<int> status_;
  // The child's process descriptor (-1 when it cannot be had: pidFdError_ says why).
  int pidFd_ = -1;
  int pidFdError_ = 0;
  Ended ended_;
  std::unique_ptr<EndWatch> watch_;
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

/*
 * Simulated child processes. launch() checks the request against the real file system, records it,
 * and gives each process a State that the launcher's table and the returned process object share.
 * A process ends through end() from the test, terminate(), or waitUntilExit(). Ending sets the
 * status once and, when a watcher is registered, posts its callback to the watcher's run loop.
 */
#include "platform/sim/SimChildProcessLauncher.h"

#include "platform/Files.h"
#include "platform/RunLoop.h"

#include <csignal>
#include <filesystem>

namespace mirovale {

void SimChildProcessLauncher::State::end(int endStatus) {
  // The first end wins: a later end, such as end() after terminate(), keeps the first status and
  // does not call the watcher again.
  if (status) return;
  status = endStatus;
  tellWatcher();
}

void SimChildProcessLauncher::State::tellWatcher() {
  if (!loop || !ended) return;
  // The posted task holds only a weak reference, so if the process object is destroyed before the
  // loop runs the task, the callback is skipped.
  loop->post([weak = std::weak_ptr(ended)] {
    if (auto call = weak.lock()) (*call)();
  });
}

namespace {

class SimChildProcess : public ChildProcess {
 public:
  SimChildProcess(pid_t pid, std::shared_ptr<SimChildProcessLauncher::State> state)
      : pid_(pid), state_(std::move(state)) {}
  // Lets go of the watcher, so a posted end that has not run yet does nothing.
  ~SimChildProcess() override { state_->ended.reset(); }
  pid_t processIdentifier() const override { return pid_; }
  bool isRunning() override { return !state_->status; }
  void terminate() override {
    if (state_->status) return;
    state_->terminateRequested = true;
    // For example 143 where SIGTERM is 15, as a process killed by that signal is reported.
    state_->end(128 + SIGTERM);
  }
  // A simulated process that nobody ends would never end: it is taken to end on the request.
  int waitUntilExit() override {
    // A process that already ended keeps its status here; otherwise it ends with 0.
    state_->end(0);
    return *state_->status;
  }
  std::optional<int> terminationStatus() override { return state_->status; }
  void whenEnded(RunLoop& loop, std::function<void()> ended) override {
    state_->loop = &loop;
    state_->ended = std::make_shared<std::function<void()>>(std::move(ended));
    // A watcher added after the end is still told, through the loop.
    if (state_->status) state_->tellWatcher();
  }

 private:
  pid_t pid_;
  std::shared_ptr<SimChildProcessLauncher::State> state_;
};

}  // namespace

std::unique_ptr<ChildProcess> SimChildProcessLauncher::launch(const ChildProcessRequest& request,
                                                              std::string* error) {
  // An injected failure is taken once and overrides the file checks.
  std::optional<std::string> refused = failure_;
  failure_.reset();
  if (!refused && !isExecutableFile(request.launchPath)) {
    // pathExists picks the message: something is at the path but not executable, or nothing is
    // there.
    refused = pathExists(request.launchPath) ? "not a program" : "no such program";
  }
  // A link to a folder serves as well as the folder.
  std::error_code ignored;
  if (!refused && request.workingFolder && !std::filesystem::is_directory(*request.workingFolder, ignored)) {
    refused = "no such working folder";
  }
  if (refused) {
    if (error) *error = *refused;
    return nullptr;
  }
  // Each accepted launch takes the next number, so pids are distinct within one launcher; refused
  // launches take none.
  pid_t pid = nextPid_++;
  launches_.push_back({request, pid});
  auto state = std::make_shared<State>();
  // The launcher keeps the State after the process object is gone, so running() and
  // terminateRequested() still answer for that pid.
  states_[pid] = state;
  return std::make_unique<SimChildProcess>(pid, state);
}

void SimChildProcessLauncher::end(pid_t pid, int status) {
  auto it = states_.find(pid);
  // An unknown pid is ignored.
  if (it != states_.end()) it->second->end(status);
}

bool SimChildProcessLauncher::running(pid_t pid) const {
  auto it = states_.find(pid);
  return it != states_.end() && !it->second->status;
}

bool SimChildProcessLauncher::terminateRequested(pid_t pid) const {
  auto it = states_.find(pid);
  return it != states_.end() && it->second->terminateRequested;
}

}  // namespace mirovale

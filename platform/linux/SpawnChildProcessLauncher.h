#pragma once
// Child processes started with posix_spawn. Children whose objects were released while they ran
// are reaped by later launches and by the launcher's own end, so none stays a zombie for long.

#include <mutex>
#include <vector>

#include "platform/ChildProcess.h"

namespace mirovale {

class SpawnChildProcessLauncher : public ChildProcessLauncher {
 public:
  // The pids of released children that have not been reaped yet; shared with each child.
  struct Orphans {
    std::mutex mutex;
    std::vector<pid_t> pids;
    void reapEnded();
  };

  SpawnChildProcessLauncher();
  ~SpawnChildProcessLauncher() override;
  std::unique_ptr<ChildProcess> launch(const ChildProcessRequest& request, std::string* error) override;

 private:
  std::shared_ptr<Orphans> orphans_;
};

}  // namespace mirovale

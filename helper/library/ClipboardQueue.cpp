#include "helper/library/ClipboardQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/image/ImageStop.h"

namespace mirovale {

struct ClipboardQueue::Read {
  Finish finish;
  // Guarded by mutex: what was found, and whether the main thread waits to be told.
  std::mutex mutex;
  std::optional<Pasteboard::Found> found;
  bool waiting = false;
};

struct ClipboardQueue::Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;  // guarded by mutex
};

struct ClipboardQueue::Job {
  std::atomic<bool> stop{false};
  // Set by the work's thread before it posts; read on the main thread after.
  Then then;
  std::thread thread;
};

ClipboardQueue::ClipboardQueue(RunLoop& loop, Pasteboard& pasteboard)
    : loop_(loop), pasteboard_(pasteboard), hold_(std::make_shared<Hold>()) {}

ClipboardQueue::~ClipboardQueue() {
  cancelGraceTimer();
  stopWork();
  if (read_) {
    read_.reset();
    pasteboard_.cancelReads();
  }
}

bool ClipboardQueue::enqueue(const std::string& name, Command command) {
  if (waiting_.size() >= kMaxWaiting) {
    LOG_W("Clipboard command %s refused: %zu wait for a paste", name.c_str(), waiting_.size());
    return false;
  }
  LOG_D("Clipboard command %s waits for a paste", name.c_str());
  waiting_.emplace_back(name, std::move(command));
  return true;
}

bool ClipboardQueue::paste(std::vector<std::string> candidates, Finish finish) {
  auto read = std::make_shared<Read>();
  read->finish = std::move(finish);
  std::weak_ptr<ClipboardQueue> self = weak_from_this();
  RunLoop& loop = loop_;
  pasteboard_.readFirstAvailable(std::move(candidates), [read, self, &loop](Pasteboard::Found found) {
    bool tell;
    {
      std::lock_guard<std::mutex> lock(read->mutex);
      read->found = std::move(found);
      tell = read->waiting;
    }
    if (tell) {
      loop.post([read, self] {
        if (auto queue = self.lock()) queue->readFinished(read);
      });
    }
  });
  std::optional<Pasteboard::Found> found;
  {
    std::lock_guard<std::mutex> lock(read->mutex);
    if (read->found) found = std::move(read->found);
    else read->waiting = true;
  }
  if (found) return read->finish(std::move(*found));
  read_ = read;
  readName_ = running_;
  return true;
}

void ClipboardQueue::readFinished(const std::shared_ptr<Read>& read) {
  // A paste given up at the end finishes nothing.
  if (read != read_) return;
  read_.reset();
  Pasteboard::Found found;
  {
    std::lock_guard<std::mutex> lock(read->mutex);
    found = std::move(*read->found);
  }
  bool answer = read->finish(std::move(found));
  returnFreedMemory();
  // Its work, when it has some, is waited for next.
  if (!work_) pasteEnded(answer);
}

bool ClipboardQueue::finishInBackground(Work work) {
  auto job = std::make_shared<Job>();
  std::weak_ptr<ClipboardQueue> self = weak_from_this();
  RunLoop& loop = loop_;
  std::shared_ptr<Hold> hold = hold_;
  auto run = [job, self, &loop, hold, work = std::move(work)] {
    setCurrentThreadName("clip:paste");
    {
      std::unique_lock<std::mutex> lock(hold->mutex);
      hold->changed.wait(lock, [&] { return !hold->held || job->stop; });
    }
    {
      codec::StopScope scope([&job] { return job->stop.load(); });
      job->then = work();
    }
    loop.post([job, self] {
      if (auto queue = self.lock()) queue->workFinished(job);
    });
  };
  try {
    job->thread = std::thread(std::move(run));
  } catch (const std::system_error&) {
    LOG_E("Unable to start a thread for the paste of %s", running_.c_str());
    return false;
  }
  work_ = job;
  readName_ = running_;
  LOG_D("Paste of %s goes on on a thread of its own", readName_.c_str());
  return true;
}

void ClipboardQueue::workFinished(const std::shared_ptr<Job>& job) {
  // Work stopped at the end finishes nothing.
  if (job != work_) return;
  work_.reset();
  job->thread.join();
  bool answer = job->then && job->then();
  job->then = nullptr;
  returnFreedMemory();
  pasteEnded(answer);
}

void ClipboardQueue::stopWork() {
  if (!work_) return;
  auto job = std::move(work_);
  work_.reset();
  {
    // The stop is seen by a work that is held, too.
    std::lock_guard<std::mutex> lock(hold_->mutex);
    job->stop = true;
  }
  hold_->changed.notify_all();
  job->thread.join();
  // What the work made is let go of here, not in a task posted to a loop that may not run again.
  job->then = nullptr;
  returnFreedMemory();
}

void ClipboardQueue::pasteEnded(bool answer) {
  cancelGraceTimer();
  LOG_D("Paste of %s finished: %s", readName_.c_str(), answer ? "YES" : "NO");
  runWaiting();
}

void ClipboardQueue::holdWork(bool hold) {
  {
    std::lock_guard<std::mutex> lock(hold_->mutex);
    hold_->held = hold;
  }
  hold_->changed.notify_all();
}

void ClipboardQueue::runWaiting() {
  while (!waiting() && !waiting_.empty()) {
    auto [name, command] = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = name;
    bool answer = command();
    returnFreedMemory();
    LOG_D("Clipboard command %s answered %s", name.c_str(), answer ? "YES" : "NO");
  }
}

void ClipboardQueue::limitWait() {
  if (!waiting() || graceTimer_) return;
  graceTimer_ = loop_.schedule(kEndingGraceSeconds, [this] {
    graceTimer_.reset();
    if (read_) {
      LOG_W("Gave up waiting for the clipboard's owner: the program is ending");
      // Its read finds nothing at once, and the paste ends as one that found nothing.
      pasteboard_.cancelReads();
      return;
    }
    if (work_) {
      LOG_W("Gave up finishing the paste of %s: the program is ending", readName_.c_str());
      stopWork();
      pasteEnded(false);
    }
  });
}

void ClipboardQueue::abandon() {
  cancelGraceTimer();
  if (read_ || work_) {
    LOG_W("Paste of %s given up: the program is ending", readName_.c_str());
    // Nothing the paste found is made any more, and nothing of it reaches the movie.
    stopWork();
  }
  if (read_) {
    read_.reset();
    pasteboard_.cancelReads();
  }
  for (const auto& [name, command] : waiting_) LOG_W("Clipboard command %s not run: the program is ending", name.c_str());
  waiting_.clear();
}

void ClipboardQueue::cancelGraceTimer() {
  if (graceTimer_) loop_.cancel(*graceTimer_);
  graceTimer_.reset();
}

}  // namespace mirovale

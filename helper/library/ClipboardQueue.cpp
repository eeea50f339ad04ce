#include "helper/library/ClipboardQueue.h"

#include <mutex>

#include "platform/Log.h"

namespace mirovale {

struct ClipboardQueue::Read {
  Finish finish;
  // Guarded by mutex: what was found, and whether the main thread waits to be told.
  std::mutex mutex;
  std::optional<Pasteboard::Found> found;
  bool waiting = false;
};

ClipboardQueue::~ClipboardQueue() {
  cancelGraceTimer();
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
  cancelGraceTimer();
  Pasteboard::Found found;
  {
    std::lock_guard<std::mutex> lock(read->mutex);
    found = std::move(*read->found);
  }
  bool answer = read->finish(std::move(found));
  returnFreedMemory();
  LOG_D("Paste of %s finished: %s", readName_.c_str(), answer ? "YES" : "NO");
  runWaiting();
}

void ClipboardQueue::runWaiting() {
  while (!read_ && !waiting_.empty()) {
    auto [name, command] = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = name;
    bool answer = command();
    returnFreedMemory();
    LOG_D("Clipboard command %s answered %s", name.c_str(), answer ? "YES" : "NO");
  }
}

void ClipboardQueue::limitWait() {
  if (!read_ || graceTimer_) return;
  graceTimer_ = loop_.schedule(kEndingGraceSeconds, [this] {
    graceTimer_.reset();
    LOG_W("Gave up waiting for the clipboard's owner: the program is ending");
    // Its read finds nothing at once, and the paste ends as one that found nothing.
    pasteboard_.cancelReads();
  });
}

void ClipboardQueue::abandon() {
  cancelGraceTimer();
  if (read_) {
    LOG_W("Paste of %s given up: the program is ending", readName_.c_str());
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

#include "helper/library/ThumbnailBatch.h"

#include <algorithm>

#include "helper/library/LibraryThumbnail.h"
#include "platform/Files.h"
#include "platform/Thread.h"

namespace mirovale {

ThumbnailBatch::ThumbnailBatch(std::vector<std::string> paths) : paths_(std::move(paths)), results_(paths_.size()) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t count = std::min<std::size_t>({paths_.size(), kMaxWorkers, cores});
  for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

ThumbnailBatch::~ThumbnailBatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (auto& worker : workers_) worker.join();
}

ThumbnailBatch::Result ThumbnailBatch::take(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  made_.wait(lock, [&] { return results_[index].has_value(); });
  Result result = std::move(*results_[index]);
  results_[index].reset();
  return result;
}

// Worker threads.
void ThumbnailBatch::work() {
  setCurrentThreadName("lib:thumb");
  while (true) {
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || next_ >= paths_.size()) return;
      index = next_++;
    }
    Result result;
    auto picture = loadPictureForThumbnail(paths_[index], &result.error);
    if (picture) {
      result.loaded = true;
      result.data = libraryThumbnailData(*picture, lastPathComponent(paths_[index]));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      results_[index] = std::move(result);
    }
    made_.notify_all();
  }
}

}  // namespace mirovale

#pragma once
// The library thumbnails of several chosen pictures, made on a few worker threads ("lib:thumb")
// while the main thread writes the ones already made, and handed out in the order of the
// pictures. Only decoding and encoding run on the workers: they touch no file but the pictures
// they read, and log nothing, so what the handler writes and logs keeps its order.
//
// Created, taken from and destroyed on one thread (the main thread); the destructor stops and
// joins the workers.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/BitmapImage.h"

namespace mirovale {

class ThumbnailBatch {
 public:
  struct Result {
    bool loaded = false;               // the file was a picture the codecs read
    std::string error;                 // why not
    std::optional<ImageData> data;     // the thumbnail file's data, when one came out
  };

  // At most this many workers. Each holds one decoded picture (a JPEG reduced while decoded, other
  // types at full size: a 3000 x 2000 PNG takes 24 MB), so more costs memory and takes cores
  // from the rest of the desktop; fewer leaves a batch of photos waiting on one core.
  static constexpr unsigned kMaxWorkers = 4;

  explicit ThumbnailBatch(std::vector<std::string> paths);
  ~ThumbnailBatch();
  ThumbnailBatch(const ThumbnailBatch&) = delete;
  ThumbnailBatch& operator=(const ThumbnailBatch&) = delete;

  // The result for the picture at that index, waiting until it is made.
  Result take(std::size_t index);

 private:
  void work();

  const std::vector<std::string> paths_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable made_;
  std::size_t next_ = 0;
  bool stopping_ = false;
  std::vector<std::optional<Result>> results_;
  std::vector<std::thread> workers_;
};

}  // namespace mirovale

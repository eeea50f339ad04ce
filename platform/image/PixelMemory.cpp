#include "platform/image/PixelMemory.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace mirovale {

namespace {

// Smaller blocks are left to malloc, which keeps them warm by itself.
constexpr std::size_t kSmallest = 256 * 1024;
// What is kept: a few screens' worth (a screenshot uses three screen-sized blocks at once, a
// recording one or two per frame in flight). Raising it holds more idle memory; lowering it
// brings the page faults back.
constexpr std::size_t kMaxKeptBlocks = 8;
constexpr std::size_t kMaxKeptBytes = std::size_t{160} << 20;

// Each block starts with its capacity; the pixels follow, 64-byte aligned.
constexpr std::size_t kHeader = 64;

struct Kept {
  std::uint8_t* block;
  std::size_t capacity;
};

class Cache {
 public:
  std::uint8_t* take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t best = blocks_.size();
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      // A block much larger than asked for would waste what it holds.
      if (blocks_[i].capacity >= bytes && blocks_[i].capacity <= bytes + bytes / 2 &&
          (best == blocks_.size() || blocks_[i].capacity < blocks_[best].capacity)) {
        best = i;
      }
    }
    if (best == blocks_.size()) return nullptr;
    std::uint8_t* block = blocks_[best].block;
    bytes_ -= blocks_[best].capacity;
    blocks_.erase(blocks_.begin() + static_cast<long>(best));
    return block;
  }

  // False when the block is not kept.
  bool keep(std::uint8_t* block, std::size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (blocks_.size() >= kMaxKeptBlocks || bytes_ + capacity > kMaxKeptBytes) return false;
    blocks_.push_back({block, capacity});
    bytes_ += capacity;
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Kept> blocks_;
  std::size_t bytes_ = 0;
};

// Never destroyed: pictures may still be freed while the process exits.
Cache& cache() {
  static Cache* instance = new Cache;
  return *instance;
}

}  // namespace

void PixelFree::operator()(std::uint8_t* pixels) const {
  if (!pixels) return;
  std::uint8_t* block = pixels - kHeader;
  std::size_t capacity = *reinterpret_cast<std::size_t*>(block);
  if (capacity >= kSmallest && cache().keep(block, capacity)) return;
  std::free(block);
}

PixelMemory allocatePixels(std::size_t bytes) {
  if (bytes > (std::size_t{1} << 40)) return nullptr;
  std::uint8_t* block = bytes >= kSmallest ? cache().take(bytes) : nullptr;
  if (!block) {
    block = static_cast<std::uint8_t*>(std::aligned_alloc(kHeader, kHeader + (bytes + kHeader - 1) / kHeader * kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = bytes;
  }
  return PixelMemory(block + kHeader);
}

}  // namespace mirovale

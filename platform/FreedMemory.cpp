#include "platform/FreedMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace mirovale {

void returnFreedMemory() { malloc_trim(0); }

void releaseUnusedRoom(std::string& buffer) {
  if (buffer.capacity() < kLargeTransferBytes) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  // The terminating NUL after the contents stays.
  std::uintptr_t from = (begin + buffer.size() + 1 + page - 1) & ~(page - 1);
  std::uintptr_t to = (begin + buffer.capacity()) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void reserveLargeTransfer(std::string& buffer, std::size_t bytes) {
  buffer.reserve(std::max(bytes, kLargeTransferReserveBytes));
  // Only whole huge pages inside the room can be asked for; a system without them says no, and
  // the room is paged as usual.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  std::uintptr_t from = (begin + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t to = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace mirovale

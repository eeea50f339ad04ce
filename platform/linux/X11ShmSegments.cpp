#include "platform/linux/X11ShmSegments.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"

namespace mirovale {

namespace {

// Free segments kept attached: a recording has one or two pictures in flight at a time. More
// keeps idle screen-sized blocks of shared memory; fewer makes reads attach new ones again.
constexpr std::size_t kKeptSegments = 3;

}  // namespace

X11ShmSegments::~X11ShmSegments() {
  // Segments still here never went through close: the server let go of them as the connection
  // closed, and only this side's mapping is left.
  for (auto* list : {&free_, &retired_}) {
    for (auto& segment : *list) shmdt(segment->info.shmaddr);
  }
}

std::unique_ptr<X11ShmSegments::Segment> X11ShmSegments::take(std::size_t size) {
  std::vector<std::unique_ptr<Segment>> done;
  std::unique_ptr<Segment> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(retired_);
    // Segments too small for the screen as it is now are of no more use.
    for (auto it = free_.begin(); it != free_.end();) {
      if ((*it)->size < size) {
        done.push_back(std::move(*it));
        it = free_.erase(it);
      } else if (!found) {
        found = std::move(*it);
        it = free_.erase(it);
      } else {
        ++it;
      }
    }
  }
  detach(std::move(done));
  if (found) return found;

  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: it goes away when both sides have detached, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  auto segment = std::make_unique<Segment>();
  segment->info.shmid = id;
  segment->info.shmaddr = static_cast<char*>(address);
  segment->info.readOnly = False;
  segment->size = size;
  X11ErrorTrap trap(display_);
  Status attached = XShmAttach(display_, &segment->info);
  if (!attached || trap.finish() != 0) {
    shmdt(address);
    return nullptr;
  }
  return segment;
}

void X11ShmSegments::giveBack(std::unique_ptr<Segment> segment) { file(std::move(segment)); }

std::shared_ptr<std::uint8_t[]> X11ShmSegments::hold(std::unique_ptr<Segment> segment) {
  auto* memory = reinterpret_cast<std::uint8_t*>(segment->info.shmaddr);
  // The holder keeps the pool alive, so the segment has somewhere to go back to.
  auto self = shared_from_this();
  Segment* held = segment.release();
  return std::shared_ptr<std::uint8_t[]>(memory, [self, held](std::uint8_t*) {
    self->file(std::unique_ptr<Segment>(held));
  });
}

void X11ShmSegments::file(std::unique_ptr<Segment> segment) {
  if (!segment) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    shmdt(segment->info.shmaddr);
  } else if (free_.size() < kKeptSegments) {
    free_.push_back(std::move(segment));
  } else {
    retired_.push_back(std::move(segment));
  }
}

void X11ShmSegments::detach(std::vector<std::unique_ptr<Segment>> segments) {
  if (segments.empty()) return;
  // A server that has gone lets go of nothing any more.
  if (!isConnectionLost(display_)) {
    for (auto& segment : segments) XShmDetach(display_, &segment->info);
    // The server lets go of them before our side does.
    XSync(display_, False);
  }
  for (auto& segment : segments) shmdt(segment->info.shmaddr);
}

void X11ShmSegments::close() {
  std::vector<std::unique_ptr<Segment>> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    done.swap(free_);
    std::move(retired_.begin(), retired_.end(), std::back_inserter(done));
    retired_.clear();
  }
  detach(std::move(done));
}

}  // namespace mirovale

#pragma once
// The MIT-SHM segments of one X connection: memory the server writes screen images into. Each
// segment is attached to the server once and used again for later reads. A read may hand its
// segment out as an image's pixels (no copy); when that image is dropped, on whatever thread and
// under whatever lock, the segment only goes back on a list under this object's own lock, which
// is taken for that list alone. Attaching and detaching are requests on the connection, so they
// happen only in take and close, which the connection's user calls while it holds the connection.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mirovale {

class X11ShmSegments : public std::enable_shared_from_this<X11ShmSegments> {
 public:
  struct Segment {
    XShmSegmentInfo info{};
    std::size_t size = 0;
  };

  explicit X11ShmSegments(Display* display) : display_(display) {}
  X11ShmSegments(const X11ShmSegments&) = delete;
  X11ShmSegments& operator=(const X11ShmSegments&) = delete;
  ~X11ShmSegments();

  // A free segment of at least that size, attached to the server; nothing when the server
  // cannot attach one. Detaches the segments given back beyond the few kept. Connection held.
  std::unique_ptr<Segment> take(std::size_t size);
  // Makes the segment free again. Connection held.
  void giveBack(std::unique_ptr<Segment> segment);
  // The segment's memory, which gives the segment back when its last holder drops it. Any
  // thread, any lock held; also after close, when the memory is only unmapped.
  std::shared_ptr<std::uint8_t[]> hold(std::unique_ptr<Segment> segment);
  // Detaches the free segments before the connection closes; segments still held are detached
  // by the server as the connection closes. Connection held.
  void close();

 private:
  // Files a segment given back. Any thread.
  void file(std::unique_ptr<Segment> segment);
  void detach(std::vector<std::unique_ptr<Segment>> segments);

  Display* display_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Segment>> free_;     // attached, ready for a read
  std::vector<std::unique_ptr<Segment>> retired_;  // attached, to be detached by the next take
  bool closed_ = false;
};

}  // namespace mirovale

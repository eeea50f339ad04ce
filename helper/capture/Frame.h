#pragma once
// One screen-sized picture and the time it was grabbed. The screen is read one of two ways, as
// gIsLion says:
// - before 10.7, through the shared OpenGL context: each frame owns one pixel-pack buffer; a
//   grab starts the read of the front buffer into it, and the pixels are fetched by mapping it.
//   Every sequence of OpenGL calls runs under the context's lock;
// - from 10.7, without OpenGL: the pixels come from a window-list image of the main screen. A
//   recording grab reads it at once, so that each frame shows the screen at its own time, and
//   the frame holds that picture until the encoder takes it; the still reads it when asked.
// Every read path hands out grab data: width × height pixels of red, green, blue, alpha bytes,
// rows of width × 4 bytes with no gap, the top row first.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "helper/capture/BitmapContext.h"
#include "platform/Geometry.h"
#include "platform/OpenGL.h"
#include "platform/Platform.h"
#include "platform/image/BitmapImage.h"

namespace mirovale {

class FramePool;

class Frame : public std::enable_shared_from_this<Frame> {
 public:
  // Held by every recording grab of every frame, from its read to the hand-over into a queue.
  // The still frame's reads do not take it.
  static std::mutex frameGrabLock;
  // Screen pictures that recording frames may hold at once, waiting for the encoder, in bytes:
  // six screens of 3840x2160 (33 MB each). At it a grab waits for a video write to scale a
  // picture and let its screen go, until its deadline at most. More lets a machine that falls
  // behind hold more screens in memory; less makes grabs give up their ticks sooner.
  static constexpr std::size_t kMaxHeldPictureBytes = std::size_t{200} << 20;
  // A recording read of the screen that takes longer than this (a display server held up) gives
  // no picture: it shows the screen of when it ended, not of its tick. A 3840x2160 read takes
  // about 20 ms; more keeps the pictures of a server that answers that late, less drops those of
  // a slow machine's big screen.
  static constexpr double kMaxScreenReadSeconds = 0.2;

  Frame() = delete;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame();

  // Nothing without a context or with a zero size (nothing logged), or when the buffer cannot
  // be made before 10.7 ("GL Error"). The pool is not held: nullptr for the still frame.
  // Main thread.
  static std::shared_ptr<Frame> create(Platform& platform, std::shared_ptr<OpenGLContext> context, std::int32_t width,
                                       std::int32_t height, FramePool* controller);

  // Starts the read of the screen into the frame's buffer; true at once from 10.7.
  bool beginScreenGrab();
  // Before 10.7: maps the buffer and turns its rows top first; valid until
  // releaseScreenGrabData. Nothing from 10.7 or when the buffer cannot be mapped.
  std::uint8_t* lockScreenGrabData();
  // Unmaps what lockScreenGrabData mapped; nothing else.
  void releaseScreenGrabData();
  // Before 10.7: a top-first copy of the grab data, width × height × 4 bytes. Nothing from
  // 10.7 or on failure.
  PixelMemory copyScreenGrab();
  // A new bitmap context holding the screen now, of the window-list image's own size.
  std::unique_ptr<BitmapContext> lionScreenshot();
  // For the movie encoder only: the screen now, as lionScreenshot holds it but in the
  // window-list image's own pixel layout (BGRX or RGBA, alpha premultiplied) and row stride.
  std::optional<ScreenImage> recordingPicture();
  // From 10.7, the picture the last recording grab read, handed over once; nothing before a
  // grab or before 10.7. Video write threads.
  std::optional<ScreenImage> takeRecordingPicture();
  // The still picture: grab and read in one step, width × height. Main thread.
  std::unique_ptr<BitmapImage> screenshot();

  // The recording grab: read, and hand-over to the pool's filled queue, or back to its free queue
  // when the read fails, cannot begin by `deadline` (platform clock) or takes too long: false
  // then, as the picture would show the screen later than its time. From 10.7 it first waits, until the
  // deadline at most, while the pictures held are at their bound, which only video writes lower.
  // The recorder's grab thread ("rec:grab"), or the main thread at the stop.
  bool grabScreenAsync(double deadline);
  // Drops the picture a grab read and no write took; the frame counts it no more. Any thread
  // that holds the frame.
  void dropRecordingPicture() { picture_.reset(); }

  FramePool* frameController() const { return _frameController; }
  // Seconds from the recording's start to the tick that started the last grab: the picture is
  // shown from then on; its grab began close to that time or it read nothing.
  double frameTime() const { return _frameTime; }
  // The encoder's turn for the picture, in the order of the ticks; nothing for a frame handed
  // over without a tick.
  std::optional<std::uint64_t> writeTurn() const { return writeTurn_; }
  // Set by the tick before each grab.
  void setTick(double frameTime, std::uint64_t writeTurn) {
    _frameTime = frameTime;
    writeTurn_ = writeTurn;
  }
  std::int32_t width() const { return _width; }
  std::int32_t height() const { return _height; }

 private:
  Frame(Platform& platform, std::int32_t width, std::int32_t height, FramePool* controller);
  // The read of a recording grab: the read-back before 10.7, the screen picture from 10.7; it
  // begins by the deadline or not at all.
  bool readForRecording(double deadline);
  // Whether the pictures held leave room for one more, waiting for it until the deadline at
  // most. From 10.7 only.
  bool waitForRoom(double deadline);

  Platform& platform_;
  FramePool* _frameController;
  std::int32_t _width;
  std::int32_t _height;
  std::shared_ptr<OpenGLContext> _context;  // held only before 10.7
  GLuint _pbo[2] = {0, 0};                  // only the first is made
  std::int32_t _index = 0;
  std::int32_t _nextIndex = 0;
  bool _locked = false;
  double _frameTime = 0;
  std::optional<std::uint64_t> writeTurn_;
  Rect _screenRect;

  // A picture a recording grab read, counted among the held pictures until it is dropped.
  struct GrabbedPicture {
    explicit GrabbedPicture(ScreenImage picture);
    ~GrabbedPicture();
    ScreenImage image;
    std::size_t bytes;
  };
  // Bytes of held pictures, all frames together; changed under roomMutex_, which grabs waiting
  // for room wait on with roomFreed_.
  static std::atomic<std::size_t> heldPictureBytes_;
  static std::mutex roomMutex_;
  static std::condition_variable roomFreed_;
  // Written by the grab thread, taken by the write thread; the filled queue's lock orders them.
  std::unique_ptr<GrabbedPicture> picture_;
};

// Swaps row i with row height − 1 − i for the upper half of the rows.
void flipRows(std::uint8_t* data, std::int32_t width, std::int32_t height);

}  // namespace mirovale

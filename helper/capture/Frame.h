#pragma once
// One screen-sized picture and the time it was grabbed. The screen is read one of two ways, as
// gIsLion says:
// - before 10.7, through the shared OpenGL context: each frame owns one pixel-pack buffer; a
//   grab starts the read of the front buffer into it, and the pixels are fetched by mapping it.
//   Every sequence of OpenGL calls runs under the context's lock;
// - from 10.7, without OpenGL: a grab only succeeds, and the pixels come from a window-list
//   image of the main screen, made when they are asked for.
// Every read path hands out grab data: width × height pixels of red, green, blue, alpha bytes,
// rows of width × 4 bytes with no gap, the top row first.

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
  // Held by every recording grab of every frame, from its time stamp to the hand-over into a
  // queue. The still frame's reads do not take it.
  static std::mutex frameGrabLock;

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
  // The still picture: grab and read in one step, width × height. Main thread.
  std::unique_ptr<BitmapImage> screenshot();

  // The recording grab: time stamp, read, and hand-over to the pool's filled queue, or back to
  // its free queue when the read fails. A grab thread of the recorder ("rec:grab").
  void grabScreenAsync();

  FramePool* frameController() const { return _frameController; }
  // Seconds from the recording start to the last grab.
  double frameTime() const { return _frameTime; }
  // Seconds since the reference date; set before each grab.
  void setStartTime(double startTime) { _startTime = startTime; }
  std::int32_t width() const { return _width; }
  std::int32_t height() const { return _height; }

 private:
  Frame(Platform& platform, std::int32_t width, std::int32_t height, FramePool* controller);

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
  double _startTime = 0;
  Rect _screenRect;
};

// Swaps row i with row height − 1 − i for the upper half of the rows.
void flipRows(std::uint8_t* data, std::int32_t width, std::int32_t height);

}  // namespace mirovale

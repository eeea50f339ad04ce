#include "helper/capture/Frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "helper/capture/FramePool.h"
#include "helper/capture/Lion.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/image/ParallelBands.h"

namespace mirovale {

std::mutex Frame::frameGrabLock;
std::atomic<std::size_t> Frame::heldPictureBytes_{0};
std::mutex Frame::roomMutex_;
std::condition_variable Frame::roomFreed_;

Frame::GrabbedPicture::GrabbedPicture(ScreenImage picture)
    : image(std::move(picture)), bytes(image.bytesPerRow * static_cast<std::size_t>(image.height)) {
  std::lock_guard<std::mutex> lock(roomMutex_);
  heldPictureBytes_ += bytes;
}

Frame::GrabbedPicture::~GrabbedPicture() {
  {
    std::lock_guard<std::mutex> lock(roomMutex_);
    heldPictureBytes_ -= bytes;
  }
  roomFreed_.notify_all();
}

namespace {

// Rows a band of a still's copy must have to be worth a thread of its own.
constexpr int kLeastCopyRows = 128;

// The context's own function table with its renderer, so any thread holding the context's
// lock can make the calls without making the context current.
struct GL {
  explicit GL(OpenGLContext& context) : f(context.dispatch()), r(context.renderer()) {}
  const GLDispatch& f;
  GLRenderer* r;
  // An error check: any error counts, and asking clears it.
  GLenum error() const { return f.GetError(r); }
  void unbind() const { f.BindBuffer(r, GL_PIXEL_PACK_BUFFER, 0); }
};

}  // namespace

void flipRows(std::uint8_t* data, std::int32_t width, std::int32_t height) {
  if (!data || width <= 0 || height <= 1) return;
  std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> temporary(row);
  for (std::int32_t i = 0; i < height / 2; ++i) {
    std::uint8_t* top = data + row * i;
    std::uint8_t* bottom = data + row * (height - 1 - i);
    std::memcpy(temporary.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, temporary.data(), row);
  }
}

Frame::Frame(Platform& platform, std::int32_t width, std::int32_t height, FramePool* controller)
    : platform_(platform), _frameController(controller), _width(width), _height(height) {
  _screenRect = platform.screens ? platform.screens->mainScreenFrame() : Rect{};
}

std::shared_ptr<Frame> Frame::create(Platform& platform, std::shared_ptr<OpenGLContext> context, std::int32_t width,
                                     std::int32_t height, FramePool* controller) {
  // Negative sizes are refused too: they would make buffers of no sense.
  if (!context || width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<Frame> frame(new Frame(platform, width, height, controller));
  if (gIsLion) return frame;

  GLContextLock lock(*context);
  frame->_context = context;
  GL gl(*context);
  bool ok = true;
  gl.f.GenBuffers(gl.r, 1, &frame->_pbo[0]);
  ok = gl.error() == GL_NO_ERROR;
  if (ok) {
    gl.f.BindBuffer(gl.r, GL_PIXEL_PACK_BUFFER, frame->_pbo[0]);
    ok = gl.error() == GL_NO_ERROR;
  }
  if (ok) {
    gl.f.BufferData(gl.r, GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(width) * height * 4, nullptr, GL_STATIC_DRAW);
    ok = gl.error() == GL_NO_ERROR;
  }
  if (!ok) {
    LOG_PLAIN("GL Error");
    gl.unbind();
    gl.error();
    // The frame's tear-down deletes the buffer name once the lock is given up.
    return nullptr;
  }
  frame->_index = 0;
  frame->_nextIndex = 0;
  // Every sequence binds what it uses: nothing stays bound between them.
  gl.unbind();
  return frame;
}

Frame::~Frame() {
  if (!_context) return;
  GLContextLock lock(*_context);
  GL gl(*_context);
  // Deleting a mapped buffer unmaps it.
  gl.f.DeleteBuffers(gl.r, 1, &_pbo[0]);
  gl.error();
}

bool Frame::beginScreenGrab() {
  if (gIsLion) return true;
  GLContextLock lock(*_context);
  GL gl(*_context);
  LOG_D("_index=%d _width=%d _height=%d", _index, _width, _height);
  gl.f.ReadBuffer(gl.r, GL_FRONT);
  if (gl.error()) {
    LOG_PLAIN("glReadBuffer");
    return false;
  }
  gl.f.BindBuffer(gl.r, GL_PIXEL_PACK_BUFFER, _pbo[_index]);
  if (gl.error()) {
    LOG_PLAIN("glBindBuffer");
    gl.unbind();
    gl.error();
    return false;
  }
  gl.f.PixelStorei(gl.r, GL_PACK_ALIGNMENT, 4);
  gl.f.PixelStorei(gl.r, GL_PACK_ROW_LENGTH, _width);
  if (gl.error()) {
    LOG_PLAIN("glPixelStore");
    gl.unbind();
    gl.error();
    return false;
  }
  LOG_I("width=%d height=%d", _width, _height);
  // OpenGL counts rows from the bottom. Starting at the screen's height less the frame's, the
  // read shows the top-left of the screen as the window-list image does, also when the frame is
  // smaller or larger than the screen (the same offset as 0 when they match).
  GLint bottom = _screenRect.height > 0 ? static_cast<GLint>(std::lround(_screenRect.height)) - _height : 0;
  // Into the bound buffer at offset 0: returns without copying into client memory.
  gl.f.ReadPixels(gl.r, 0, bottom, _width, _height, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  if (GLenum error = gl.error()) {
    gl.unbind();
    LOG_PLAIN("glReadPixels:%d", static_cast<int>(error));
    return false;
  }
  gl.unbind();
  return true;
}

std::uint8_t* Frame::lockScreenGrabData() {
  if (gIsLion) return nullptr;
  GLContextLock lock(*_context);
  GL gl(*_context);
  gl.f.BindBuffer(gl.r, GL_PIXEL_PACK_BUFFER, _pbo[_nextIndex]);
  auto* data = static_cast<std::uint8_t*>(gl.f.MapBuffer(gl.r, GL_PIXEL_PACK_BUFFER, GL_READ_WRITE));
  // A map that gives no memory maps nothing: it fails like an error.
  if (gl.error() || !data) {
    LOG_PLAIN("glMapBufferARB");
    gl.unbind();
    gl.error();
    return nullptr;
  }
  _locked = true;
  flipRows(data, _width, _height);
  gl.unbind();
  return data;
}

void Frame::releaseScreenGrabData() {
  if (gIsLion) return;
  GLContextLock lock(*_context);
  GL gl(*_context);
  if (_locked) {
    gl.f.BindBuffer(gl.r, GL_PIXEL_PACK_BUFFER, _pbo[_nextIndex]);
    gl.f.UnmapBuffer(gl.r, GL_PIXEL_PACK_BUFFER);
    _locked = false;
  }
  gl.unbind();
  // Left pending, an error would fail the next step of whichever thread asks first.
  if (gl.error()) LOG_PLAIN("glUnmapBuffer");
}

PixelMemory Frame::copyScreenGrab() {
  if (gIsLion) return nullptr;
  GLContextLock lock(*_context);
  GL gl(*_context);
  gl.f.BindBuffer(gl.r, GL_PIXEL_PACK_BUFFER, _pbo[_nextIndex]);
  auto* mapped = static_cast<const std::uint8_t*>(gl.f.MapBuffer(gl.r, GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
  if (gl.error() || !mapped) {
    LOG_PLAIN("glMapBufferARB");
    gl.unbind();
    gl.error();
    return nullptr;
  }
  std::size_t size = static_cast<std::size_t>(_width) * _height * 4;
  PixelMemory copy = allocatePixels(size);
  if (copy) {
    std::memcpy(copy.get(), mapped, size);
    flipRows(copy.get(), _width, _height);
  }
  gl.f.UnmapBuffer(gl.r, GL_PIXEL_PACK_BUFFER);
  gl.unbind();
  gl.error();
  return copy;
}

std::unique_ptr<BitmapContext> Frame::lionScreenshot() {
  auto image = platform_.windowListImage->createImage(_screenRect);
  if (!image) {
    LOG_W("Unable to create window-list image");
    return nullptr;
  }
  auto context = CreateARGBBitmapContext(*image);
  if (!context) return nullptr;
  context->drawImage(*image);
  return context;
}

std::optional<ScreenImage> Frame::recordingPicture() {
  auto image = platform_.windowListImage->createPicture(_screenRect);
  if (!image) {
    LOG_W("Unable to create window-list image");
    return std::nullopt;
  }
  // The encoder drops alpha: colours stay as drawing into a context leaves them.
  if (image->layout == PixelLayout::RGBA) {
    for (int y = 0; y < image->height; ++y) premultiplyAlpha(image->row(y), image->width);
  }
  return image;
}

std::optional<ScreenImage> Frame::takeRecordingPicture() {
  if (!picture_) return std::nullopt;
  // The pixels handed out keep the held picture, and so its count, until their last holder
  // drops them.
  std::shared_ptr<GrabbedPicture> held(std::move(picture_));
  ScreenImage image = held->image;
  image.data = std::shared_ptr<std::uint8_t[]>(held, held->image.data.get());
  return image;
}

std::unique_ptr<BitmapImage> Frame::screenshot() {
  if (!beginScreenGrab()) return nullptr;
  if (gIsLion) {
    // The screen in its own layout, drawn straight into the still picture: one pass over it
    // instead of a conversion, a context and a copy, with the same pixels as a result.
    auto screen = platform_.windowListImage->createPicture(_screenRect);
    if (!screen || !screen->data) {
      LOG_W("Unable to create window-list image");
      return nullptr;
    }
    auto image = BitmapImage::create(_width, _height, screen->width < _width || screen->height < _height);
    if (!image) return nullptr;
    // The window-list image can be smaller or larger than the frame (several screens, a changed
    // resolution): only the overlap is copied, each side at its own stride.
    const int rows = std::min<int>(_height, screen->height);
    const int count = bandCount(rows, kLeastCopyRows);
    const int rowsPerBand = (rows + count - 1) / count;
    forEachBand(count, [&](int band) {
      int first = band * rowsPerBand;
      int end = std::min(rows, first + rowsPerBand);
      if (first >= end) return;
      ScreenImage part = *screen;
      part.data = std::shared_ptr<std::uint8_t[]>(screen->data, screen->data.get() + first * screen->bytesPerRow);
      part.height = end - first;
      copyAsDrawn(part, _width, end - first, image->row(first), image->bytesPerRow());
    });
    return image;
  }
  auto data = copyScreenGrab();
  if (!data) return nullptr;
  auto image = BitmapImage::create(_width, _height, false);
  if (!image) return nullptr;
  std::memcpy(image->bitmapData(), data.get(), image->byteCount());
  return image;
}

bool Frame::waitForRoom(double deadline) {
  std::unique_lock<std::mutex> lock(roomMutex_);
  auto room = [] { return heldPictureBytes_.load() < kMaxHeldPictureBytes; };
  if (room()) return true;
  LOG_D("Screen pictures waiting for the encoder are at their bound: the grab waits");
  // The time left is measured once on the platform clock and waited for on the steady one: a
  // simulated clock does not move during the wait, which still ends.
  double left = deadline - platform_.runLoop->now();
  return left > 0 && roomFreed_.wait_for(lock, std::chrono::duration<double>(left), room);
}

bool Frame::readForRecording(double deadline) {
  picture_.reset();
  if (platform_.runLoop->now() > deadline) return false;
  if (!gIsLion) return beginScreenGrab();
  if (!waitForRoom(deadline)) return false;
  double began = platform_.runLoop->now();
  auto picture = recordingPicture();
  if (!picture || !picture->data) return false;
  if (platform_.runLoop->now() - began > kMaxScreenReadSeconds) {
    LOG_D("The screen took %.3f s to read: its picture is left out", platform_.runLoop->now() - began);
    return false;
  }
  picture_ = std::make_unique<GrabbedPicture>(std::move(*picture));
  return true;
}

bool Frame::grabScreenAsync(double deadline) {
  std::lock_guard<std::mutex> lock(frameGrabLock);
  bool read = readForRecording(deadline);
  if (_frameController) {
    if (read) {
      _frameController->addFilledFrame(shared_from_this());
    } else {
      _frameController->addFreeFrame(shared_from_this());
    }
  }
  return read;
}

}  // namespace mirovale

/*
 * Implements the simulated context's GL entries. Each one comes in through the shared dispatch
 * table and takes the state mutex. In enter it counts itself, checks the context lock and may be
 * failed by a queued injection. It then validates its arguments and reports problems through the
 * single sticky error flag that getError reads and clears. Pack buffers live in a map keyed by
 * names from a counter starting at 1. readPixels copies from the window-list image into client
 * memory or, with a pack buffer bound, into that buffer at an offset.
 */
#include "platform/sim/SimGLContext.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mirovale {

SimGLContext::SimGLContext(WindowListImage& screen) : screen_(screen) {}

const GLDispatch& SimGLContext::table() {
  // Built once and shared by every context: the entries capture nothing, and of() turns the
  // renderer pointer, which renderer() makes from this, back into the context that receives the
  // call.
  static const GLDispatch dispatch = {
      [](GLRenderer* r, GLsizei n, GLuint* b) { of(r).genBuffers(n, b); },
      [](GLRenderer* r, GLsizei n, const GLuint* b) { of(r).deleteBuffers(n, b); },
      [](GLRenderer* r, GLenum t, GLuint b) { of(r).bindBuffer(t, b); },
      [](GLRenderer* r, GLenum t, GLsizeiptr s, const void* d, GLenum u) { of(r).bufferData(t, s, d, u); },
      [](GLRenderer* r, GLenum m) { of(r).readBuffer(m); },
      [](GLRenderer* r, GLenum n, GLint p) { of(r).pixelStorei(n, p); },
      [](GLRenderer* r, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p) {
        of(r).readPixels(x, y, w, h, f, t, p);
      },
      [](GLRenderer* r, GLenum t, GLenum a) { return of(r).mapBuffer(t, a); },
      [](GLRenderer* r, GLenum t) { return of(r).unmapBuffer(t); },
      [](GLRenderer* r) { return of(r).getError(); },
  };
  return dispatch;
}

const GLDispatch& SimGLContext::dispatch() const { return table(); }

void SimGLContext::lock() {
  cgl_.lock();
  // owner_ is set only once cgl_ is held and cleared before it is released, so it never names a
  // thread that has let the lock go; enter and getError compare it with the calling thread.
  owner_ = std::this_thread::get_id();
}

void SimGLContext::unlock() {
  owner_ = std::thread::id();
  cgl_.unlock();
}

void SimGLContext::failNext(GLCall call, GLenum error, int skip) {
  std::lock_guard<std::mutex> lock(state_);
  injections_.push_back({call, error, skip});
}

GLuint SimGLContext::boundPackBuffer() const {
  std::lock_guard<std::mutex> lock(state_);
  return packBinding_;
}

int SimGLContext::liveBuffers() const {
  std::lock_guard<std::mutex> lock(state_);
  return static_cast<int>(buffers_.size());
}

int SimGLContext::mappedBuffers() const {
  std::lock_guard<std::mutex> lock(state_);
  return static_cast<int>(std::count_if(buffers_.begin(), buffers_.end(), [](auto& b) { return b.second.mapped; }));
}

int SimGLContext::callsWithoutLock() const {
  std::lock_guard<std::mutex> lock(state_);
  return callsWithoutLock_;
}

int SimGLContext::calls(GLCall call) const {
  std::lock_guard<std::mutex> lock(state_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

// Called with state_ held.
bool SimGLContext::enter(GLCall call) {
  // Injections are searched in the order failNext queued them, and only the first one for this
  // call is consulted. With skip 1, the first call passes and lowers skip to 0; the second call
  // fails and removes the injection.
  ++calls_[call];
  if (owner_.load() != std::this_thread::get_id()) ++callsWithoutLock_;
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    if (it->call != call) continue;
    if (it->skip > 0) {
      --it->skip;
      return true;
    }
    GLenum error = it->error;
    injections_.erase(it);
    // An injection of GL_NO_ERROR sets nothing here, so the call does nothing and the flag stays
    // clear.
    setError(error);
    return false;
  }
  return true;
}

// As in OpenGL, the first error is kept until it is asked for.
void SimGLContext::setError(GLenum error) {
  if (error_ == GL_NO_ERROR) error_ = error;
}

SimGLContext::Buffer* SimGLContext::bound() {
  auto it = buffers_.find(packBinding_);
  // Returns null when nothing is bound (name 0) or when the bound name is not in the map.
  return packBinding_ && it != buffers_.end() ? &it->second : nullptr;
}

void SimGLContext::genBuffers(GLsizei n, GLuint* buffers) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::GenBuffers)) return;
  // A negative count is an error; a count of zero writes nothing.
  if (n < 0) return setError(GL_INVALID_VALUE);
  for (GLsizei i = 0; i < n; ++i) {
    // Names come from a counter and are never handed out twice, even after deletion; indexing the
    // map creates an empty, unmapped buffer for each name.
    buffers[i] = nextName_++;
    buffers_[buffers[i]];
  }
}

void SimGLContext::deleteBuffers(GLsizei n, const GLuint* buffers) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::DeleteBuffers)) return;
  if (n < 0) return setError(GL_INVALID_VALUE);
  for (GLsizei i = 0; i < n; ++i) {
    // Name 0 and unknown names are skipped silently; a deleted bound buffer unbinds itself.
    if (buffers[i] == packBinding_) packBinding_ = 0;
    // A mapped buffer is erased as well, with no error.
    buffers_.erase(buffers[i]);
  }
}

void SimGLContext::bindBuffer(GLenum target, GLuint buffer) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::BindBuffer)) return;
  if (target != GL_PIXEL_PACK_BUFFER) return setError(GL_INVALID_ENUM);
  // Binding 0 unbinds. A name genBuffers never made, or one already deleted, fails and leaves the
  // old binding in place.
  if (buffer && !buffers_.count(buffer)) return setError(GL_INVALID_OPERATION);
  packBinding_ = buffer;
}

void SimGLContext::bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::BufferData)) return;
  if (target != GL_PIXEL_PACK_BUFFER || usage != GL_STATIC_DRAW) return setError(GL_INVALID_ENUM);
  if (size < 0) return setError(GL_INVALID_VALUE);
  Buffer* buffer = bound();
  // Refused while mapped, because assign could move the storage whose address mapBuffer returned.
  if (!buffer || buffer->mapped) return setError(GL_INVALID_OPERATION);
  try {
    buffer->data.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    // After an allocation failure the buffer is left empty, not with its old contents.
    buffer->data.clear();
    return setError(GL_OUT_OF_MEMORY);
  }
  // Without data the new storage stays zero-filled.
  if (data) std::memcpy(buffer->data.data(), data, static_cast<std::size_t>(size));
}

void SimGLContext::readBuffer(GLenum mode) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::ReadBuffer)) return;
  if (mode != GL_FRONT && mode != GL_BACK) return setError(GL_INVALID_ENUM);
  readBuffer_ = mode;
}

void SimGLContext::pixelStorei(GLenum pname, GLint param) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::PixelStorei)) return;
  if (pname == GL_PACK_ALIGNMENT) {
    if (param != 1 && param != 2 && param != 4 && param != 8) return setError(GL_INVALID_VALUE);
    // A rejected value leaves the previous alignment in place.
    packAlignment_ = param;
  } else if (pname == GL_PACK_ROW_LENGTH) {
    if (param < 0) return setError(GL_INVALID_VALUE);
    // 0 means a row is as long as the width passed to readPixels.
    packRowLength_ = param;
  } else {
    setError(GL_INVALID_ENUM);
  }
}

void SimGLContext::readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              void* pixels) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::ReadPixels)) return;
  if (format != GL_RGBA || (type != GL_UNSIGNED_INT_8_8_8_8_REV && type != GL_UNSIGNED_BYTE)) {
    return setError(GL_INVALID_ENUM);
  }
  // Format and type are checked before the sizes, and an empty rectangle then returns before the
  // memory or the binding is looked at.
  if (width < 0 || height < 0) return setError(GL_INVALID_VALUE);
  if (width == 0 || height == 0) return;
  // Layout of the packed rows: 4 bytes a pixel, rows of the pack row length, aligned.
  std::size_t rowPixels = static_cast<std::size_t>(packRowLength_ > 0 ? packRowLength_ : width);
  // Example: width 5, row length 0 and alignment 8 give 20 bytes a row, rounded up to a stride of
  // 24.
  std::size_t stride = (rowPixels * 4 + packAlignment_ - 1) / packAlignment_ * packAlignment_;
  // The last row needs only its own pixels, not a full stride: height 2 in that example needs 24 +
  // 20 = 44 bytes.
  std::size_t needed = (static_cast<std::size_t>(height) - 1) * stride + static_cast<std::size_t>(width) * 4;
  std::uint8_t* base = static_cast<std::uint8_t*>(pixels);
  if (packBinding_) {
    Buffer* buffer = bound();
    // With a pack buffer bound, the pointer argument is a byte offset into that buffer, as in
    // OpenGL, and the whole write must fit after it.
    std::size_t offset = reinterpret_cast<std::uintptr_t>(pixels);
    if (!buffer || buffer->mapped || offset > buffer->data.size() || needed > buffer->data.size() - offset) {
      return setError(GL_INVALID_OPERATION);
    }
    base = buffer->data.data() + offset;
  } else if (!base) {
    return setError(GL_INVALID_OPERATION);
  }
  // The front buffer of a full-screen context is the screen; OpenGL counts rows from the bottom.
  auto image = screen_.createImage(screen_.displayBounds());
  // Without a screen image nothing is written.
  if (!image) return setError(GL_INVALID_FRAMEBUFFER_OPERATION);
  for (GLsizei r = 0; r < height; ++r) {
    std::uint8_t* out = base + static_cast<std::size_t>(r) * stride;
    // Each row is zeroed first, so rows and columns outside the screen read as zero.
    std::memset(out, 0, static_cast<std::size_t>(width) * 4);
    // Example: with an image 100 rows high, y 0 and r 0 read screen row 99.
    long screenRow = static_cast<long>(image->height) - 1 - (static_cast<long>(y) + r);
    if (screenRow < 0 || screenRow >= image->height) continue;
    long from = std::max<long>(x, 0);
    // Columns are clipped to the image: x -2 with width 5 copies image columns 0 to 2 into the
    // output starting at byte 8.
    long to = std::min<long>(static_cast<long>(x) + width, image->width);
    if (to <= from) continue;
    std::memcpy(out + (from - x) * 4, image->row(static_cast<int>(screenRow)) + from * 4,
                static_cast<std::size_t>(to - from) * 4);
  }
}

void* SimGLContext::mapBuffer(GLenum target, GLenum access) {
  std::lock_guard<std::mutex> lock(state_);
  if (!enter(GLCall::MapBuffer)) return nullptr;
  // The comma expression sets the error and then returns nullptr.
  if (target != GL_PIXEL_PACK_BUFFER) return setError(GL_INVALID_ENUM), nullptr;
  if (access != GL_READ_ONLY && access != GL_WRITE_ONLY && access != GL_READ_WRITE) {
    return setError(GL_INVALID_ENUM), nullptr;
  }
  Buffer* buffer = bound();
  if (!buffer || buffer->mapped) return setError(GL_INVALID_OPERATION), nullptr;
  buffer->mapped = true;
  // With a GL_NO_ERROR injection, the map has already answered null without setting an error.
  return buffer->data.data();
}

GLboolean SimGLContext::unmapBuffer(GLenum target) {
  std::lock_guard<std::mutex> lock(state_);
  // As in OpenGL, a failing unmap of a mapped buffer still unmaps it (its contents are lost).
  bool failed = !enter(GLCall::UnmapBuffer);
  // An injected error, if there is one, is already set and takes priority over the errors below.
  if (target != GL_PIXEL_PACK_BUFFER) return setError(GL_INVALID_ENUM), GL_FALSE;
  Buffer* buffer = bound();
  if (!buffer || !buffer->mapped) return setError(GL_INVALID_OPERATION), GL_FALSE;
  buffer->mapped = false;
  return failed ? GL_FALSE : GL_TRUE;
}

GLenum SimGLContext::getError() {
  std::lock_guard<std::mutex> lock(state_);
  // getError does not go through enter, so calls() never counts it and no injection can fail it,
  // but an unlocked call still counts.
  if (owner_.load() != std::this_thread::get_id()) ++callsWithoutLock_;
  GLenum error = error_;
  error_ = GL_NO_ERROR;
  return error;
}

}  // namespace mirovale

#pragma once
// An OpenGL context over plain buffers: pixel-pack buffer objects in memory, a front buffer that
// is the screen read through the window-list image, mapping, pack settings, the error flag and
// the context lock. Tests can make any entry fail with an error of their choice, and can see what
// stays bound or mapped and whether every call was made under the lock.

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/OpenGL.h"
#include "platform/WindowListImage.h"

namespace mirovale {

enum class GLCall { GenBuffers, DeleteBuffers, BindBuffer, BufferData, ReadBuffer, PixelStorei, ReadPixels, MapBuffer, UnmapBuffer };

class SimGLContext : public OpenGLContext {
 public:
  // The front buffer shows that screen.
  explicit SimGLContext(WindowListImage& screen);

  void lock() override;
  void unlock() override;
  const GLDispatch& dispatch() const override;
  GLRenderer* renderer() override { return reinterpret_cast<GLRenderer*>(this); }
  void makeCurrentContext() override { current_ = true; }
  void setFullScreen() override { fullScreen_ = true; }

  // Error injection: the call of that entry after `skip` further calls of it does nothing but
  // set the error (GL_NO_ERROR: a map then answers no memory without an error); a failing
  // unmap still unmaps, as OpenGL's does.
  void failNext(GLCall call, GLenum error, int skip = 0);

  // What tests look at.
  bool isCurrent() const { return current_; }
  bool isFullScreen() const { return fullScreen_; }
  GLuint boundPackBuffer() const;
  int liveBuffers() const;
  int mappedBuffers() const;
  int callsWithoutLock() const;
  int calls(GLCall call) const;

 private:
  struct Buffer {
    std::vector<std::uint8_t> data;
    bool mapped = false;
  };
  struct Injection {
    GLCall call;
    GLenum error;
    int skip;
  };

  static SimGLContext& of(GLRenderer* renderer) { return *reinterpret_cast<SimGLContext*>(renderer); }
  static const GLDispatch& table();
  // Counts the call and checks the lock; false (with the error set) when an injection fails it.
  bool enter(GLCall call);
  void setError(GLenum error);
  Buffer* bound();

  void genBuffers(GLsizei n, GLuint* buffers);
  void deleteBuffers(GLsizei n, const GLuint* buffers);
  void bindBuffer(GLenum target, GLuint buffer);
  void bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void readBuffer(GLenum mode);
  void pixelStorei(GLenum pname, GLint param);
  void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
  void* mapBuffer(GLenum target, GLenum access);
  GLboolean unmapBuffer(GLenum target);
  GLenum getError();

  WindowListImage& screen_;
  std::mutex cgl_;
  std::atomic<std::thread::id> owner_{};
  bool current_ = false;
  bool fullScreen_ = false;

  // The state, kept consistent even for a caller that forgets the lock.
  mutable std::mutex state_;
  std::map<GLuint, Buffer> buffers_;
  GLuint nextName_ = 1;
  GLuint packBinding_ = 0;
  GLenum readBuffer_ = GL_FRONT;
  GLint packAlignment_ = 4;
  GLint packRowLength_ = 0;
  GLenum error_ = GL_NO_ERROR;
  std::vector<Injection> injections_;
  std::map<GLCall, int> calls_;
  int callsWithoutLock_ = 0;
};

}  // namespace mirovale

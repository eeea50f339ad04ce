#pragma once
// OpenGL as the screen read-back of systems before 10.7 uses it: a full-screen pixel format and
// context on the main display, the context's lock, and the context's own function table, whose
// every entry takes the context's renderer handle first, so any thread holding the lock may call
// it without making the context current.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mirovale {

using GLenum = std::uint32_t;
using GLuint = std::uint32_t;
using GLint = std::int32_t;
using GLsizei = std::int32_t;
using GLsizeiptr = std::intptr_t;
using GLboolean = std::uint8_t;

constexpr GLenum GL_NO_ERROR = 0;
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;
constexpr GLenum GL_INVALID_FRAMEBUFFER_OPERATION = 0x0506;
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_BACK = 0x0405;
constexpr GLenum GL_PACK_ROW_LENGTH = 0x0D02;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367;
constexpr GLenum GL_READ_ONLY = 0x88B8;
constexpr GLenum GL_WRITE_ONLY = 0x88B9;
constexpr GLenum GL_READ_WRITE = 0x88BA;
constexpr GLenum GL_STATIC_DRAW = 0x88E4;
constexpr GLenum GL_PIXEL_PACK_BUFFER = 0x88EB;
constexpr GLboolean GL_FALSE = 0;
constexpr GLboolean GL_TRUE = 1;

// Pixel-format attributes.
constexpr std::uint32_t NSOpenGLPFAFullScreen = 54;
constexpr std::uint32_t NSOpenGLPFAScreenMask = 84;

// The renderer handle that every entry of the function table takes first.
struct GLRenderer;

// The context's function table: the calls the screen read-back makes.
struct GLDispatch {
  void (*GenBuffers)(GLRenderer*, GLsizei n, GLuint* buffers);
  void (*DeleteBuffers)(GLRenderer*, GLsizei n, const GLuint* buffers);
  void (*BindBuffer)(GLRenderer*, GLenum target, GLuint buffer);
  void (*BufferData)(GLRenderer*, GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void (*ReadBuffer)(GLRenderer*, GLenum mode);
  void (*PixelStorei)(GLRenderer*, GLenum pname, GLint param);
  void (*ReadPixels)(GLRenderer*, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     void* pixels);
  void* (*MapBuffer)(GLRenderer*, GLenum target, GLenum access);
  GLboolean (*UnmapBuffer)(GLRenderer*, GLenum target);
  GLenum (*GetError)(GLRenderer*);
};

class OpenGLPixelFormat {
 public:
  explicit OpenGLPixelFormat(std::vector<std::uint32_t> attributes) : attributes_(std::move(attributes)) {}
  const std::vector<std::uint32_t>& attributes() const { return attributes_; }

 private:
  std::vector<std::uint32_t> attributes_;
};

class OpenGLContext {
 public:
  virtual ~OpenGLContext() = default;
  // The context lock: every call through the function table is made while holding it. Any thread.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual const GLDispatch& dispatch() const = 0;
  virtual GLRenderer* renderer() = 0;
  // Main thread.
  virtual void makeCurrentContext() = 0;
  virtual void setFullScreen() = 0;
};

// Makes pixel formats and contexts.
class OpenGL {
 public:
  virtual ~OpenGL() = default;
  // The display mask of the main display.
  virtual std::uint32_t mainDisplayMask() const = 0;
  // From a 0-terminated attribute list; nothing when no renderer offers it.
  virtual std::shared_ptr<OpenGLPixelFormat> createPixelFormat(const std::vector<std::uint32_t>& attributes) = 0;
  // Nothing when the context cannot be made.
  virtual std::shared_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format, OpenGLContext* shareContext) = 0;
};

// Holds a context's lock for a scope.
using GLContextLock = std::lock_guard<OpenGLContext>;

}  // namespace mirovale

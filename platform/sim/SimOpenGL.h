#pragma once
// Pixel formats and contexts for the screen read-back of systems before 10.7, with no graphics
// hardware: every context is a SimGLContext whose front buffer is the given screen (the X
// display where one is reachable, the synthetic screen otherwise). Tests can refuse the
// full-screen pixel format or the context.

#include <memory>

#include "platform/OpenGL.h"
#include "platform/WindowListImage.h"
#include "platform/sim/SimGLContext.h"

namespace mirovale {

class SimOpenGL : public OpenGL {
 public:
  explicit SimOpenGL(WindowListImage& screen) : screen_(screen) {}

  std::uint32_t mainDisplayMask() const override { return 1; }
  std::shared_ptr<OpenGLPixelFormat> createPixelFormat(const std::vector<std::uint32_t>& attributes) override;
  std::shared_ptr<OpenGLContext> createContext(const OpenGLPixelFormat& format, OpenGLContext* shareContext) override;

  void setFullScreenAvailable(bool available) { fullScreenAvailable_ = available; }
  void setContextAvailable(bool available) { contextAvailable_ = available; }
  // The last context made, while it lives.
  std::shared_ptr<SimGLContext> lastContext() const { return last_.lock(); }

 private:
  WindowListImage& screen_;
  bool fullScreenAvailable_ = true;
  bool contextAvailable_ = true;
  std::weak_ptr<SimGLContext> last_;
};

}  // namespace mirovale

/*
 * Simulated OpenGL for tests: createPixelFormat accepts a 0-terminated list holding only the
 * full-screen flag and screen masks that include the main display, and createContext hands out
 * SimGLContexts drawing on the given screen, each refusable by a test switch.
 */
#include "platform/sim/SimOpenGL.h"

namespace mirovale {

std::shared_ptr<OpenGLPixelFormat> SimOpenGL::createPixelFormat(const std::vector<std::uint32_t>& attributes) {
  // The one renderer offers full-screen formats on the main display only; the list must end in 0.
  if (attributes.empty() || attributes.back() != 0) return nullptr;
  bool fullScreen = false;
  for (std::size_t i = 0; i + 1 < attributes.size(); ++i) {
    if (attributes[i] == NSOpenGLPFAFullScreen) {
      fullScreen = true;
    } else if (attributes[i] == NSOpenGLPFAScreenMask && i + 2 < attributes.size()) {
      if (!(attributes[++i] & mainDisplayMask())) return nullptr;
    } else {
      return nullptr;
    }
  }
  if (fullScreen && !fullScreenAvailable_) return nullptr;
  return std::make_shared<OpenGLPixelFormat>(attributes);
}

std::shared_ptr<OpenGLContext> SimOpenGL::createContext(const OpenGLPixelFormat&, OpenGLContext*) {
  if (!contextAvailable_) return nullptr;
  auto context = std::make_shared<SimGLContext>(screen_);
  // Held weakly, so lastContext answers nothing once every caller has let the context go.
  last_ = context;
  return context;
}

}  // namespace mirovale

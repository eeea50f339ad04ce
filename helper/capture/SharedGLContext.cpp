/*
 * Makes the shared context: a full-screen pixel format for the main display's mask, then a context
 * from it with no context to share with, made current and attached to the full screen.
 */
#include "helper/capture/SharedGLContext.h"

#include "platform/Log.h"

namespace mirovale {

bool createGLContext(OpenGL& openGL, std::shared_ptr<OpenGLPixelFormat>& pixelFormat,
                     std::shared_ptr<OpenGLContext>& context) {
  // The attribute list ends with 0, as pixel format attribute lists must.
  std::vector<std::uint32_t> attributes = {NSOpenGLPFAFullScreen, NSOpenGLPFAScreenMask, openGL.mainDisplayMask(), 0};
  pixelFormat = openGL.createPixelFormat(attributes);
  if (!pixelFormat) {
    LOG_PLAIN("No Fullscreen rendering available!");
    return false;
  }
  context = openGL.createContext(*pixelFormat, nullptr);
  if (!context) {
    LOG_PLAIN("Cannot create OpenGL context");
    return false;
  }
  // Never drawn into: it serves only to read the screen.
  context->makeCurrentContext();
  context->setFullScreen();
  return true;
}

}  // namespace mirovale

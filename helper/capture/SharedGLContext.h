#pragma once
// The shared full-screen OpenGL context on the main display, made by the capture area's set-up.
// Before 10.7 every screen read-back goes through it; from 10.7 it serves no read, but capture
// objects are still made only when it exists.

#include <memory>

#include "platform/OpenGL.h"

namespace mirovale {

// Makes the pixel format and the context, makes the context current on the calling (main)
// thread and attaches it to the full screen. False, logged, when either cannot be made; the
// pixel format is kept even when the context fails.
bool createGLContext(OpenGL& openGL, std::shared_ptr<OpenGLPixelFormat>& pixelFormat,
                     std::shared_ptr<OpenGLContext>& context);

}  // namespace mirovale

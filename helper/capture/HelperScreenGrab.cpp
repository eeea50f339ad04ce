// The dispatcher's screen-grab set-up: the shared OpenGL context and the screenshot object.

#include "helper/bridge/Helper.h"
#include "helper/capture/ScreenShot.h"
#include "helper/capture/SharedGLContext.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

bool Helper::createGLContext() { return mirovale::createGLContext(*platform_.openGL, _pixelFormat, _context); }

void Helper::createScreenShot(int width, int height) {
  _screenshot = ScreenShot::create(platform_, _context, width, height);
  if (!_screenshot) LOG_E("Unable to create screen snapper");
}

}  // namespace mirovale

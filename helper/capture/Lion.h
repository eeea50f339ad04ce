#pragma once
// Which way the screen is read: true on 10.7 and later, where pixels come from window-list
// images; false before, where they are read back through the shared OpenGL context. Set once by
// the dispatcher's set-up, before any capture object is made, and never changed afterwards.

namespace mirovale {

extern bool gIsLion;

}  // namespace mirovale

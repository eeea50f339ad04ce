#pragma once
// Which way the screen is read: true on 10.7 and later, where pixels come from window-list
// images; false before, where they are read back through the shared OpenGL context. Set from the
// system version by each capture area's set-up, before it makes its capture objects; every area
// of one process sets the same value, as the system version does not change while it runs.

namespace mirovale {

extern bool gIsLion;

}  // namespace mirovale

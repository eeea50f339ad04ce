#pragma once
// Where each virtual key code sits on a PC keyboard: the XKB name of the key at that position
// ("AC01" for the A key of a US keyboard). X key codes are found by these names, so the core keeps
// the virtual key codes whatever keycodes the X server uses.

#include <cstdint>

namespace mirovale {

// The XKB key name for a virtual key code; nullptr when no PC key has that position.
const char* xkbKeyNameForVirtualKey(std::uint16_t keyCode);

}  // namespace mirovale

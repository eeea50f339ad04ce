#pragma once
// Pixel values of a TrueColor visual from red, green and blue bytes.

#include <X11/Xlib.h>

#include <bit>
#include <cstdint>

namespace mirovale {

// One colour channel scaled into the bits of its mask.
inline unsigned long placeChannel(std::uint8_t value, unsigned long mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  unsigned long max = mask >> shift;
  return ((value * max + 127) / 255) << shift;
}

inline unsigned long pixelValue(const Visual* visual, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return placeChannel(red, visual->red_mask) | placeChannel(green, visual->green_mask) |
         placeChannel(blue, visual->blue_mask);
}

}  // namespace mirovale

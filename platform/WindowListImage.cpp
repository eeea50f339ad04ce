/*
 * Clips a floating-point rectangle to the display by clamping and rounding each edge, then takes
 * width and height from the rounded edges.
 */
#include "platform/WindowListImage.h"

#include <algorithm>
#include <cmath>

namespace mirovale {

std::optional<PixelRect> clipToDisplay(const Rect& rect, int displayWidth, int displayHeight) {
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height) || rect.width <= 0 || rect.height <= 0) {
    return std::nullopt;
  }
  // Edges are clamped before they become integers, so a huge rectangle cannot overflow.
  auto edge = [](double v, int limit) { return static_cast<int>(std::lround(std::clamp(v, 0.0, double(limit)))); };
  int left = edge(rect.x, displayWidth);
  int top = edge(rect.y, displayHeight);
  int right = edge(rect.x + rect.width, displayWidth);
  int bottom = edge(rect.y + rect.height, displayHeight);
  // A rectangle that rounds to nothing is refused: x 10.2 with width 0.2 rounds both edges to 10,
  // and x -50 with width 40 clamps both edges to 0.
  if (right <= left || bottom <= top) return std::nullopt;
  return PixelRect{left, top, right - left, bottom - top};
}

}  // namespace mirovale

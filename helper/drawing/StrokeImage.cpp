/*
 * Paints one stroke with cairo into an ARGB32 surface whose size is the requested size rounded up
 * to whole pixels, then copies those pixels into a BitmapImage in red, green, blue, alpha byte
 * order. It answers nothing for a non-positive, non-finite or disallowed size, when cairo fails,
 * or when BitmapImage::create gives no picture. Once created, the surface is destroyed on every
 * path before returning.
 */
#include "helper/drawing/StrokeImage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mirovale {

std::unique_ptr<BitmapImage> paintStroke(float width, float height, const std::vector<DrawingPoint>& points,
                                         const StrokeStyle& style) {
  // A NaN size fails the greater-than test as well.
  if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) return nullptr;
  double pixelsWide = std::ceil(static_cast<double>(width));
  double pixelsHigh = std::ceil(static_cast<double>(height));
  // Sizes are capped at 1e9 before the cast, so converting a huge value to long stays in range,
  // and sizeAllowed makes the real decision. For example, 12.3 x 9.1 asks for 13 x 10 pixels.
  if (!BitmapImage::sizeAllowed(static_cast<long>(std::min(pixelsWide, 1e9)), static_cast<long>(std::min(pixelsHigh, 1e9)))) {
    return nullptr;
  }
  int w = static_cast<int>(pixelsWide);
  int h = static_cast<int>(pixelsHigh);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, style.red, style.green, style.blue, style.alpha);
  // cairo keeps coordinates in 24.8 fixed point; a line wider than twice the picture's diagonal
  // paints every pixel already, so clamping there changes nothing that shows.
  double widest = 2.0 * (pixelsWide + pixelsHigh);
  // For a 13 x 10 picture the widest line is 46. An infinite positive width becomes the widest
  // line, while negative infinity and NaN become 0.
  double lineWidth = std::isfinite(style.lineWidth) ? std::clamp(static_cast<double>(style.lineWidth), 0.0, widest)
                                                    : (style.lineWidth > 0 ? widest : 0.0);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The first point opens the path and every later point extends it, so a lone point leaves
    // nothing painted.
    if (i == 0) {
      cairo_move_to(cr, points[i].x, points[i].y);
    } else {
      cairo_line_to(cr, points[i].x, points[i].y);
    }
  }
  // A width of 0 strokes nothing and leaves the picture fully transparent.
  if (lineWidth > 0) cairo_stroke(cr);
  bool painted = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // The surface is flushed so that cairo has finished writing before its pixel memory is read
  // directly.
  cairo_surface_flush(surface);

  std::unique_ptr<BitmapImage> image = painted ? BitmapImage::create(w, h, false) : nullptr;
  if (image) {
    // cairo's pixels are 32-bit words (alpha, red, green, blue from the high byte down, alpha
    // premultiplied); the picture's are bytes in the order red, green, blue, alpha.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
      // Rows are addressed by cairo's stride, which may be larger than 4 × width.
      const unsigned char* source = data + static_cast<std::size_t>(stride) * y;
      std::uint8_t* target = image->row(y);
      for (int x = 0; x < w; ++x) {
        std::uint32_t pixel;
        // The pixel is read as a native 32-bit word, so the shifts pick out each channel whatever
        // the machine's byte order, and memcpy needs no alignment.
        std::memcpy(&pixel, source + 4 * x, 4);
        target[4 * x] = static_cast<std::uint8_t>(pixel >> 16);
        target[4 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
        target[4 * x + 2] = static_cast<std::uint8_t>(pixel);
        target[4 * x + 3] = static_cast<std::uint8_t>(pixel >> 24);
      }
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace mirovale

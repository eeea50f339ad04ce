#pragma once
// Paints one stroke into a transparent picture with cairo: the only file that includes cairo.

#include <memory>
#include <vector>

#include "helper/drawing/DrawingRecord.h"
#include "platform/image/BitmapImage.h"

namespace mirovale {

struct StrokeStyle {
  float red = 0;  // each 0 to 1
  float green = 0;
  float blue = 0;
  float alpha = 1;
  float lineWidth = 0;  // picture units; below 0 counts as 0
};

// A picture of width x height units (rounded up to whole pixels), transparent but for the line
// through the points (picture coordinates: origin at the top-left, y growing downwards), stroked
// with the style's colour and width: butt ends, mitred corners. Nothing when the size is not
// positive or larger than a picture may be, or cairo fails.
std::unique_ptr<BitmapImage> paintStroke(float width, float height, const std::vector<DrawingPoint>& points,
                                         const StrokeStyle& style);

}  // namespace mirovale

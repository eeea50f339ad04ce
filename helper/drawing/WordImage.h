#pragma once
// One stroke rendered as a picture (drawing kind 1): the picture and the top-left screen point of
// the drawing rectangle it belongs at.

#include <memory>
#include <utility>

#include "helper/drawing/DrawingRecord.h"
#include "platform/image/BitmapImage.h"

namespace mirovale {

class WordImage {
 public:
  WordImage() = default;

  // Shared: a holder of the picture keeps it alive after this object has let it go.
  const std::shared_ptr<const BitmapImage>& image() const { return _image; }
  void setImage(std::shared_ptr<const BitmapImage> image) { _image = std::move(image); }
  DrawingPoint point() const { return _point; }
  void setPoint(DrawingPoint point) { _point = point; }

  bool operator==(const WordImage&) const = default;

 private:
  std::shared_ptr<const BitmapImage> _image;
  DrawingPoint _point;
};

}  // namespace mirovale

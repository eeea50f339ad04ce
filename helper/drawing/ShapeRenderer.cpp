#include "helper/drawing/ShapeRenderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Log.h"

namespace mirovale {
namespace {

constexpr int kImageKind = 1;
constexpr int kShapeKind = 2;

std::string fixedNumber(float value) {
  char text[512];
  auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

float scaled(float value, double factor) { return static_cast<float>(static_cast<double>(value) * factor); }

DrawingRect intersection(const DrawingRect& a, const DrawingRect& b) {
  float left = std::max(a.x, b.x);
  float top = std::max(a.y, b.y);
  float right = std::min(a.x + a.width, b.x + b.width);
  float bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

float colourComponent(std::int32_t colour, int shift) {
  return colour > 0 ? static_cast<float>((colour >> shift) & 255) / 255.0f : 0.0f;
}

}  // namespace

void writeAttributeValue(const std::optional<std::string>& value, const std::optional<std::vector<XmlNode>>& nodes) {
  if (!value || !nodes) return;
  for (XmlNode node : *nodes) {
    if (node.isAttribute()) node.setAttributeValue(*value);
  }
}

ShapeTemplate::ShapeTemplate(const std::optional<std::string>& file) {
  if (file) document_ = XmlDocument::load(*file);
  if (!document_ || !document_->root()) {
    LOG_W("Error parsing XML");
    return;
  }
  XmlNode root = document_->root();
  width = root.xpath(".//sf:naturalSize/@sfa:w | //sf:size/@sfa:w");
  if (!width) {
    LOG_W("Error locating width");
    return;
  }
  height = root.xpath(".//sf:naturalSize/@sfa:h | //sf:size/@sfa:h");
  if (!height) {
    LOG_W("Error locating height");
    return;
  }
  x = root.xpath(".//sf:position/@sfa:x");
  if (!x) {
    LOG_W("Error locating x position");
    return;
  }
  y = root.xpath(".//sf:position/@sfa:y");
  if (!y) {
    LOG_W("Error locating y position");
  } else {
    path = root.xpath(".//sf:bezier/@sfa:path");
  }
  red = root.xpath(".//sf:color/@sfa:r");
  green = root.xpath(".//sf:color/@sfa:g");
  blue = root.xpath(".//sf:color/@sfa:b");
  alpha = root.xpath(".//sf:color/@sfa:a");
  strokeWidth = root.xpath(".//sf:stroke/@sf:width");
}

bool rectanglesMeet(const DrawingRect& a, const DrawingRect& b) {
  if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return false;
  DrawingRect k = intersection(a, b);
  return k.width > 0 && k.height > 0;
}

bool rectangleContains(const DrawingRect& r, DrawingPoint p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

std::vector<DrawnStroke> drawRecord(int kind, const std::optional<std::string>& text, const DrawingTarget& target,
                                    const std::optional<std::string>& templatePath) {
  std::vector<DrawnStroke> result;
  if (!text) return result;
  if (kind == kImageKind) {
    LOG_W("Image rendering is not available: nothing drawn");
    return result;
  }
  if (kind != kShapeKind) return result;
  ShapeTemplate shape(templatePath);

  std::optional<DrawingRecord> record = DrawingRecord::parse(*text);
  if (!record) return result;
  const DrawingRect& r = record->rectangle;

  double zoom = target.zoomPercent ? target.zoomPercent() : 0;
  // A zoom of 0 or below would make every size infinite or turn the drawing over.
  if (!std::isfinite(zoom) || zoom <= 0) {
    LOG_W("Unusable zoom percent %g: nothing drawn", zoom);
    return result;
  }
  DrawingRect area = target.documentArea ? target.documentArea({r.x, r.y}) : DrawingRect{};
  LOG_D("Container Bounds:%s bounds:%s", rectText(area).c_str(), rectText(r).c_str());
  if (!rectanglesMeet(r, area)) {
    LOG_D("Out of container");
    return result;
  }
  DrawingRect clip = intersection(r, area);
  double factor = 100.0 / zoom;

  for (const std::vector<DrawingPoint>& points : record->strokes) {
    float strokeWidth = scaled(record->lineWidth, factor);
    float red = colourComponent(record->colour, 16);
    float green = colourComponent(record->colour, 8);
    float blue = colourComponent(record->colour, 0);
    float alpha = std::clamp(record->opacity, 0.0f, 1.0f);
    float w = scaled(r.width, factor);
    float h = scaled(r.height, factor);
    float x = scaled(r.x - area.x, factor);
    float y = scaled(r.y - area.y, factor);

    if (shape.width && shape.height && shape.x && shape.y && shape.path) {
      writeAttributeValue(shortNumberText(x), shape.x);
      writeAttributeValue(shortNumberText(y), shape.y);
      writeAttributeValue(shortNumberText(w), shape.width);
      writeAttributeValue(shortNumberText(h), shape.height);
      writeAttributeValue(shortNumberText(red), shape.red);
      writeAttributeValue(shortNumberText(green), shape.green);
      writeAttributeValue(shortNumberText(blue), shape.blue);
      writeAttributeValue(shortNumberText(alpha), shape.alpha);
      writeAttributeValue(shortNumberText(strokeWidth), shape.strokeWidth);
    }

    // The path opens with "M" at its first point inside the clip rectangle, so that a stroke
    // entering the document from outside still has a start.
    std::string pathText;
    for (DrawingPoint point : points) {
      if (!rectangleContains(clip, point)) {
        LOG_D("Point out of intersection: %s", pointText(point).c_str());
        continue;
      }
      pathText += pathText.empty() ? "M " : "L ";
      pathText += fixedNumber(scaled(point.x - r.x, factor)) + " " + fixedNumber(scaled(point.y - r.y, factor));
    }

    if (pathText.empty()) {
      LOG_W("No XML path data to write");
      continue;
    }
    if (!shape.path || shape.path->size() != 1) {
      LOG_W("Format not recoginised");
      continue;
    }
    if (!shape.path->front().isAttribute()) {
      LOG_W("XML parse error");
      continue;
    }
    shape.path->front().setAttributeValue(pathText);
    result.push_back({shape.document()->toString()});
  }
  return result;
}

}  // namespace mirovale

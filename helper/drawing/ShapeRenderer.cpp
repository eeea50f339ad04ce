/*
 * Renders a parsed drawing record stroke by stroke, either as pictures painted by paintStroke or
 * as shape XML made by filling in a ShapeTemplate's attribute nodes. drawRecord parses the record,
 * asks the target first for its zoom and then for its document area, and clips each stroke to the
 * overlap of the drawing rectangle and that area. It converts screen points into document units by
 * multiplying by 100 / zoom. All strokes of one call share a single template document: each stroke
 * overwrites the same attributes before the whole document is serialised. The pixels of every
 * picture in one record together stay within kMaxImagePixelsPerRecord.
 */
#include "helper/drawing/ShapeRenderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "helper/drawing/StrokeImage.h"
#include "platform/Log.h"

namespace mirovale {
namespace {

constexpr int kImageKind = 1;
constexpr int kShapeKind = 2;

// The pixels of all stroke pictures of one record (4 bytes each): every stroke gets a picture of
// the whole drawing rectangle, so a record of many strokes could otherwise take any amount of
// memory. Lower, and strokes of a large drawing at a small zoom go missing; higher, and one record
// may hold more memory than the machine can spare.
constexpr std::size_t kMaxImagePixelsPerRecord = BitmapImage::kMaxPixels;

std::string fixedNumber(float value) {
  char text[512];
  // Fixed notation writes every integer digit, so a float near its maximum needs about 47
  // characters, and 512 leaves room.
  auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

// The product is computed in double and only then narrowed back to float.
float scaled(float value, double factor) { return static_cast<float>(static_cast<double>(value) * factor); }

DrawingRect intersection(const DrawingRect& a, const DrawingRect& b) {
  float left = std::max(a.x, b.x);
  float top = std::max(a.y, b.y);
  float right = std::min(a.x + a.width, b.x + b.width);
  float bottom = std::min(a.y + a.height, b.y + b.height);
  // When the rectangles do not overlap, the width or height comes out as zero or negative, which
  // callers test through rectanglesMeet.
  return {left, top, right - left, bottom - top};
}

float colourComponent(std::int32_t colour, int shift) {
  // A colour of 0 or below gives black. Otherwise one byte is picked out, so 0x336699 at shift 16
  // gives 0x33, which is 51, and 51 / 255 gives 0.2.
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
  // A missing file or a failed parse leaves every node list missing.
  if (!document_ || !document_->root()) {
    LOG_W("Error parsing XML");
    return;
  }
  XmlNode root = document_->root();
  width = root.xpath(".//sf:naturalSize/@sfa:w | //sf:size/@sfa:w");
  // The queries stop at the first of width, height and x that fails, leaving every later list
  // missing too.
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
  // A zero, negative or NaN size fails these greater-than comparisons.
  if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return false;
  DrawingRect k = intersection(a, b);
  return k.width > 0 && k.height > 0;
}

bool rectangleContains(const DrawingRect& r, DrawingPoint p) {
  // The interval is half-open, so with r at {0, 0, 10, 10} the point (10, 5) is outside, and a NaN
  // coordinate is never inside.
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

namespace {

// A stroke's points inside the clip rectangle, as offsets from the drawing rectangle's origin in
// document units; the first opens the path ("M"), each later one continues it ("L"). A stroke
// entering the document from outside thus opens at its first point inside.
std::vector<DrawingPoint> clippedPoints(const std::vector<DrawingPoint>& points, const DrawingRect& clip,
                                        const DrawingRect& r, double factor) {
  std::vector<DrawingPoint> inside;
  for (DrawingPoint point : points) {
    if (!rectangleContains(clip, point)) {
      LOG_D("Point out of intersection: %s", pointText(point).c_str());
      continue;
    }
    // Offsets are taken from the drawing rectangle, not the clip. With zoom 200 the factor is 0.5,
    // so point (110, 60) in a rectangle at (100, 50) becomes (5, 5).
    inside.push_back({scaled(point.x - r.x, factor), scaled(point.y - r.y, factor)});
  }
  return inside;
}

std::string pathText(const std::vector<DrawingPoint>& points) {
  std::string text;
  for (DrawingPoint point : points) {
    text += text.empty() ? "M " : "L ";
    text += fixedNumber(point.x) + " " + fixedNumber(point.y);
  }
  return text;
}

}  // namespace

std::vector<DrawnStroke> drawRecord(int kind, const std::optional<std::string>& text, const DrawingTarget& target,
                                    const std::optional<std::string>& templatePath) {
  std::vector<DrawnStroke> result;
  // These checks run before the template file is read.
  if (!text || (kind != kImageKind && kind != kShapeKind)) return result;
  std::optional<ShapeTemplate> shape;
  // The template is loaded once per call and reused by every stroke.
  if (kind == kShapeKind) shape.emplace(templatePath);

  std::optional<DrawingRecord> record = DrawingRecord::parse(*text);
  if (!record) return result;
  const DrawingRect& r = record->rectangle;

  // A missing zoom callback counts as 0 and is rejected below, as is a NaN.
  double zoom = target.zoomPercent ? target.zoomPercent() : 0;
  // A zoom of 0 or below would make every size infinite or turn the drawing over.
  if (!std::isfinite(zoom) || zoom <= 0) {
    LOG_W("Unusable zoom percent %g: nothing drawn", zoom);
    return result;
  }
  // The area is asked for only after the zoom passes. A missing callback gives the zero rectangle,
  // which never meets the drawing, so nothing is drawn.
  DrawingRect area = target.documentArea ? target.documentArea({r.x, r.y}) : DrawingRect{};
  LOG_D("Container Bounds:%s bounds:%s", rectText(area).c_str(), rectText(r).c_str());
  if (!rectanglesMeet(r, area)) {
    LOG_D("Out of container");
    return result;
  }
  DrawingRect clip = intersection(r, area);
  // For example, a zoom of 150 gives a factor of about 0.667, so a rectangle 300 screen points
  // wide becomes 200 document units.
  double factor = 100.0 / zoom;
  std::size_t imagePixels = 0;

  for (const std::vector<DrawingPoint>& points : record->strokes) {
    StrokeStyle style{colourComponent(record->colour, 16), colourComponent(record->colour, 8),
                      colourComponent(record->colour, 0), std::clamp(record->opacity, 0.0f, 1.0f),
                      scaled(record->lineWidth, factor)};
    float w = scaled(r.width, factor);
    float h = scaled(r.height, factor);

    if (kind == kImageKind) {
      std::vector<DrawingPoint> inside = clippedPoints(points, clip, r, factor);
      if (inside.empty()) continue;
      // Sizes are rounded up the same way paintStroke rounds them. Every stroke's picture has the
      // same size, so once one is refused, every later one is refused too.
      double pixels = std::ceil(static_cast<double>(w)) * std::ceil(static_cast<double>(h));
      // imagePixels grows only after a check like this one has passed, so it never exceeds the
      // limit and the subtraction cannot wrap.
      if (pixels > static_cast<double>(kMaxImagePixelsPerRecord - imagePixels)) {
        LOG_W("Unable to draw a stroke image of %s x %s points: %zu pixels already drawn", shortNumberText(w).c_str(),
              shortNumberText(h).c_str(), imagePixels);
        continue;
      }
      std::shared_ptr<const BitmapImage> picture = paintStroke(w, h, inside, style);
      if (!picture) {
        LOG_W("Unable to draw a stroke image of %s x %s points", shortNumberText(w).c_str(), shortNumberText(h).c_str());
        continue;
      }
      imagePixels += static_cast<std::size_t>(pixels);
      WordImage image;
      image.setImage(std::move(picture));
      // The picture sits at the unclipped rectangle's screen origin, matching the offsets taken in
      // clippedPoints.
      image.setPoint({r.x, r.y});
      result.push_back({{}, std::move(image)});
      continue;
    }

    // The frame origin is relative to the document area, while the width and height are those of
    // the whole drawing rectangle, so path offsets fall inside the frame.
    float x = scaled(r.x - area.x, factor);
    float y = scaled(r.y - area.y, factor);
    // The frame and colour are written only when all five of these lists exist. A missing colour
    // or stroke-width list is simply skipped by writeAttributeValue.
    if (shape->width && shape->height && shape->x && shape->y && shape->path) {
      writeAttributeValue(shortNumberText(x), shape->x);
      writeAttributeValue(shortNumberText(y), shape->y);
      writeAttributeValue(shortNumberText(w), shape->width);
      writeAttributeValue(shortNumberText(h), shape->height);
      writeAttributeValue(shortNumberText(style.red), shape->red);
      writeAttributeValue(shortNumberText(style.green), shape->green);
      writeAttributeValue(shortNumberText(style.blue), shape->blue);
      writeAttributeValue(shortNumberText(style.alpha), shape->alpha);
      writeAttributeValue(shortNumberText(style.lineWidth), shape->strokeWidth);
    }

    std::string path = pathText(clippedPoints(points, clip, r, factor));
    // Attributes written above stay in the shared document even when this stroke is then skipped,
    // until a later stroke overwrites them.
    if (path.empty()) {
      LOG_W("No XML path data to write");
      continue;
    }
    // The path is written only when the query found exactly one node.
    if (!shape->path || shape->path->size() != 1) {
      LOG_W("Format not recoginised");
      continue;
    }
    if (!shape->path->front().isAttribute()) {
      LOG_W("XML parse error");
      continue;
    }
    shape->path->front().setAttributeValue(path);
    // The whole shared document is serialised with this stroke's values, and the next stroke
    // overwrites them.
    result.push_back({shape->document()->toString(), std::nullopt});
  }
  return result;
}

}  // namespace mirovale

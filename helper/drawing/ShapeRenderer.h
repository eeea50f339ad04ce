#pragma once
// Turns a drawing record's strokes into native iWork shapes (kind 2): for each stroke the shape
// template is filled in with the stroke's frame, colour, width and path, clipped to the document
// area and converted from screen points into document units with the application's zoom. Kind 1
// paints each stroke, clipped and scaled the same way, into a picture of the drawing rectangle's
// size instead.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/drawing/DrawingRecord.h"
#include "helper/drawing/WordImage.h"
#include "platform/Xml.h"

namespace mirovale {

// One rendered stroke: a shape XML text (kind 2) or a picture (kind 1).
struct DrawnStroke {
  std::string shapeXml;
  std::optional<WordImage> image;
  bool operator==(const DrawnStroke&) const = default;
};

// What the renderer asks of the target application, in this order: the zoom percent, then the
// document area on the screen (the zero rectangle when it cannot be read) for the drawing
// rectangle's origin.
struct DrawingTarget {
  std::function<double()> zoomPercent;
  std::function<DrawingRect(DrawingPoint origin)> documentArea;
};

// Sets the value of every attribute node of the list; other nodes are left alone. Nothing
// happens when either is missing.
void writeAttributeValue(const std::optional<std::string>& value, const std::optional<std::vector<XmlNode>>& nodes);

// The shape template parsed, with the node lists of its ten queries; a list is missing when its
// query failed or did not run.
class ShapeTemplate {
 public:
  // Reads and parses the file and runs the queries, logging each failure that matters.
  explicit ShapeTemplate(const std::optional<std::string>& file);

  XmlDocument* document() const { return document_.get(); }
  std::optional<std::vector<XmlNode>> width, height, x, y, path, red, green, blue, alpha, strokeWidth;

 private:
  std::unique_ptr<XmlDocument> document_;
};

// Rectangles meet only when both have positive width and height and overlap with positive area.
bool rectanglesMeet(const DrawingRect& a, const DrawingRect& b);
// Left and top edges inside, right and bottom edges outside.
bool rectangleContains(const DrawingRect& rect, DrawingPoint point);

// One shape XML (kind 2) or picture (kind 1) per stroke that produced output, in stroke order.
// Any other kind answers the empty list. `templatePath` is the shape template's file (missing when not found).
std::vector<DrawnStroke> drawRecord(int kind, const std::optional<std::string>& record, const DrawingTarget& target,
                                    const std::optional<std::string>& templatePath);

}  // namespace mirovale

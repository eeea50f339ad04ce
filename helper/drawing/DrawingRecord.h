#pragma once
// The main movie's text record of one drawing: fields separated by "|{}|", numbered from 0.
// Field 1 holds the strokes, 6 the colour, 10 the line width, 11 the opacity and 14 to 17 the
// drawing rectangle (screen points, origin at the top-left of the main screen). The other
// fields belong to the Office macros, which receive the whole record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovale {

struct DrawingPoint {
  float x = 0;
  float y = 0;
  bool operator==(const DrawingPoint&) const = default;
};

struct DrawingRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const DrawingRect&) const = default;
};

struct DrawingRecord {
  // Fewer fields than this: the record is not drawn.
  static constexpr std::size_t kMinimumFields = 18;

  // Nothing when the record has fewer than 18 fields.
  static std::optional<DrawingRecord> parse(std::string_view text);

  // Each stroke's points, in order; paths of fewer than two numbers are left out, and a last
  // single number is ignored.
  std::vector<std::vector<DrawingPoint>> strokes;
  std::int32_t colour = 0;  // 0xRRGGBB; higher bits ignored, 0 or below is black
  float lineWidth = 0;
  float opacity = 0;
  DrawingRect rectangle;
};

// Texts split at a separator, empty pieces kept.
std::vector<std::string_view> splitText(std::string_view text, std::string_view separator);
// The leading number of a text (C locale, leading white space skipped); 0 when the text does not
// begin with a finite number that fits.
float leadingFloat(std::string_view text);
// The leading decimal integer, limited to the 32-bit range; 0 when there is none.
std::int32_t leadingInteger(std::string_view text);

// A number with at most 7 significant digits ("12.5", "0.003921569"), in the C locale.
std::string shortNumberText(float value);
// As the log writes points and rectangles: "{x, y}", "{{x, y}, {w, h}}".
std::string pointText(DrawingPoint point);
std::string rectText(const DrawingRect& rect);

}  // namespace mirovale

/*
 * Parses the text record of one drawing into strokes, colour, line width, opacity and rectangle,
 * and writes numbers, points and rectangles as text. splitText cuts the record into fields at
 * "|{}|", then field 1 into strokes at "}!{", then each stroke into numbers at commas.
 * leadingFloat and leadingInteger read each value, skipping leading white space and a "+", and
 * turn anything unreadable into 0 rather than failing. shortNumberText uses to_chars, so its
 * output does not depend on the locale, and pointText and rectText are built on it.
 */
#include "helper/drawing/DrawingRecord.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mirovale {
namespace {

constexpr std::string_view kFieldSeparator = "|{}|";
constexpr std::string_view kStrokeSeparator = "}!{";

// The text after leading white space and an optional "+" (which from_chars does not take).
std::string_view numberStart(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  text.remove_prefix(i);
  // The "+" is kept when a "-" follows it, so "+-3" still fails to parse and reads as 0 instead of
  // -3.
  if (!text.empty() && text[0] == '+' && (text.size() < 2 || text[1] != '-')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::vector<std::string_view> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Each search starts just past the previous separator, so adjacent separators give empty pieces.
  // For example "a||b" split at "|" gives "a", "" and "b", and an empty text gives one empty
  // piece.
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size()) {
    pieces.push_back(text.substr(start, at - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

float leadingFloat(std::string_view text) {
  text = numberStart(text);
  // Words such as "inf" and "nan" are no numbers of a record.
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.')) return 0;
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Trailing text is ignored, so "12px" reads as 12. A value beyond the float range, such as
  // "1e39", reports out of range and reads as 0, as does "-inf".
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

std::int32_t leadingInteger(std::string_view text) {
  text = numberStart(text);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // The text cannot be empty here, because from_chars matched digits. "-99999999999999999999"
    // overflows long long and gives the 32-bit minimum.
    return text[0] == '-' ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
  }
  if (error != std::errc()) return 0;
  // A value that fits in long long but not in 32 bits is clamped, so 3000000000 gives 2147483647.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::optional<DrawingRecord> DrawingRecord::parse(std::string_view text) {
  std::vector<std::string_view> fields = splitText(text, kFieldSeparator);
  // fields[17] is the highest index read below, so every later index is in range.
  if (fields.size() < kMinimumFields) return std::nullopt;
  DrawingRecord record;
  for (std::string_view path : splitText(fields[1], kStrokeSeparator)) {
    std::vector<float> numbers;
    for (std::string_view item : splitText(path, ",")) {
      // Empty items are dropped, so "1,,2" gives two numbers, but a non-empty unreadable item
      // still counts as 0.
      if (!item.empty()) numbers.push_back(leadingFloat(item));
    }
    // A path that gives no point adds no empty stroke.
    if (numbers.size() < 2) continue;
    std::vector<DrawingPoint>& points = record.strokes.emplace_back();
    // Numbers are paired in order, so "1,2,3" gives the single point {1, 2}.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
  }
  record.colour = leadingInteger(fields[6]);
  record.lineWidth = leadingFloat(fields[10]);
  record.opacity = leadingFloat(fields[11]);
  record.rectangle = {leadingFloat(fields[14]), leadingFloat(fields[15]), leadingFloat(fields[16]), leadingFloat(fields[17])};
  return record;
}

// Numbers are written the same whatever the user's locale.
std::string shortNumberText(float value) {
  char text[64];
  // The float is widened to double and written with 7 significant digits in general format, which
  // switches to exponent form for very large or small values.
  auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 7).ptr;
  return std::string(text, end);
}

std::string pointText(DrawingPoint point) { return "{" + shortNumberText(point.x) + ", " + shortNumberText(point.y) + "}"; }

std::string rectText(const DrawingRect& r) {
  return "{{" + shortNumberText(r.x) + ", " + shortNumberText(r.y) + "}, {" + shortNumberText(r.width) + ", " +
         shortNumberText(r.height) + "}}";
}

}  // namespace mirovale

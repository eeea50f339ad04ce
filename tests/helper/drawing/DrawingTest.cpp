// The drawing record and its rendering into iWork shapes from the bundle's shape template.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "helper/drawing/DrawingRecord.h"
#include "helper/drawing/ShapeRenderer.h"
#include "platform/Xml.h"
#include "support/DispatcherFixture.h"
#include "support/LogCapture.h"

namespace mirovale::test {
namespace {

// Checks drawRecord, which splits a record into fields, asks a DrawingTarget for the zoom and then
// the document area, and clips each stroke to the record's rectangle within that area. Kind 2
// renders each stroke as iWork shape XML filled in from the bundle's template; kind 1 renders it
// as a picture. FakeTarget stands in for the application and records each question in order, and
// Shape parses the produced XML back through XPath. The number readers, writeAttributeValue and
// one call through the dispatcher are checked as well.
const std::string kTemplate = std::string(MV_APP_DIR) + "/Contents/Resources/iwork.xml";

// A record of `count` fields, empty but for those given.
std::string record(const std::map<int, std::string>& fields, int count = 18) {
  // Field i's text is placed at position i; fields not given stay empty.
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The separator goes before every field but the first, so 18 fields give 17 separators.
    if (i) text += "|{}|";
    if (auto it = fields.find(i); it != fields.end()) text += it->second;
  }
  return text;
}

// The worked example's record: R = (100, 50, 40, 20), line width 4, opacity 1, red.
std::string example(const std::string& strokes) {
  // Fields 14 to 17 are the rectangle, 10 the line width, 11 the opacity and 6 the colour.
  return record({{1, strokes}, {6, "16711680"}, {10, "4"}, {11, "1"}, {14, "100"}, {15, "50"}, {16, "40"}, {17, "20"}});
}

// A target whose zoom and document area are set by the test; it notes what was asked.
struct FakeTarget {
  // Zoom 200 halves every length, since the scale used is 100 / zoom.
  double zoom = 200;
  DrawingRect area{80, 40, 500, 400};
  std::vector<std::string> asked;
  // The lambdas capture this, so the FakeTarget must outlive the returned target.
  DrawingTarget target() {
    return {[this] {
              asked.push_back("zoom");
              return zoom;
            },
            [this](DrawingPoint origin) {
              // The origin is truncated to whole numbers in the note.
              asked.push_back("area " + std::to_string(int(origin.x)) + "," + std::to_string(int(origin.y)));
              return area;
            }};
  }
};

// The attributes a shape XML was given.
struct Shape {
  std::map<std::string, std::string> values;
  explicit Shape(const std::string& xml) {
    auto document = XmlDocument::parse(xml);
    EXPECT_TRUE(document);
    if (!document) return;
    // Each query must match exactly one node; the first match's text is kept under the short key.
    const std::map<std::string, std::string> queries = {
        {"x", ".//sf:position/@sfa:x"}, {"y", ".//sf:position/@sfa:y"},  {"w", ".//sf:size/@sfa:w"},
        {"h", ".//sf:size/@sfa:h"},     {"nw", ".//sf:naturalSize/@sfa:w"}, {"r", ".//sf:color/@sfa:r"},
        {"g", ".//sf:color/@sfa:g"},    {"b", ".//sf:color/@sfa:b"},     {"a", ".//sf:color/@sfa:a"},
        {"W", ".//sf:stroke/@sf:width"}, {"path", ".//sf:bezier/@sfa:path"}};
    for (const auto& [key, query] : queries) {
      auto nodes = document->root().xpath(query);
      EXPECT_TRUE(nodes && nodes->size() == 1) << query;
      if (nodes && !nodes->empty()) values[key] = nodes->front().textContent();
    }
  }
};

class DrawingTest : public ::testing::Test {
 protected:
  // Kind 2 by default, which yields shape XML rather than pictures.
  std::vector<DrawnStroke> draw(const std::optional<std::string>& text, int kind = 2) {
    return drawRecord(kind, text, fake.target(), kTemplate);
  }
  FakeTarget fake;
  LogCapture log;
};

// With area origin (80, 40) and scale 0.5, the frame is (100 - 80) × 0.5 = 10, (50 - 40) × 0.5 =
// 5, with size 20 x 10 and line width 2. Point (110, 60) lies (10, 10) from R's origin, which
// gives (5, 5); (120, 65) gives (10, 7.5).
TEST_F(DrawingTest, WorkedExampleGivesTheFrameWidthAndPath) {
  auto shapes = draw(example("110,60,120,65,120,70"));
  ASSERT_EQ(shapes.size(), 1u);
  Shape shape(shapes[0].shapeXml);
  EXPECT_EQ(shape.values["x"], "10");
  EXPECT_EQ(shape.values["y"], "5");
  EXPECT_EQ(shape.values["w"], "20");
  EXPECT_EQ(shape.values["nw"], "20");
  EXPECT_EQ(shape.values["h"], "10");
  EXPECT_EQ(shape.values["W"], "2");
  EXPECT_EQ(shape.values["r"], "1");
  EXPECT_EQ(shape.values["g"], "0");
  EXPECT_EQ(shape.values["b"], "0");
  EXPECT_EQ(shape.values["a"], "1");
  // (120, 70) lies on the clip rectangle's bottom edge.
  EXPECT_EQ(shape.values["path"], "M 5.000000 5.000000L 10.000000 7.500000");
  EXPECT_EQ(log.countExact('D', "Point out of intersection: {120, 70}"), 1);
  // The zoom is asked before the area, and the area is asked at R's origin.
  EXPECT_EQ(fake.asked, (std::vector<std::string>{"zoom", "area 100,50"}));
}

TEST_F(DrawingTest, ShortRecordsAskNothing) {
  EXPECT_TRUE(draw(std::nullopt).empty());
  // Seventeen fields are too few: nothing is drawn and the target is not asked.
  std::string seventeen = record({{1, "110,60,120,65"}, {14, "100"}, {15, "50"}, {16, "40"}}, 17);
  EXPECT_TRUE(draw(seventeen).empty());
  EXPECT_TRUE(fake.asked.empty());
  // The full eighteen fields draw one shape after two questions.
  EXPECT_EQ(draw(example("110,60,120,65")).size(), 1u);
  EXPECT_EQ(fake.asked.size(), 2u);
}

TEST_F(DrawingTest, StrokesAndItemsOfField1) {
  struct Case {
    std::string strokes;
    std::vector<std::string> paths;
  };
  // Strokes are split at "}!{" and numbers at commas. An empty stroke or an empty item is skipped,
  // and an odd trailing number is dropped. Each number is read by its leading part, so " 110abc"
  // gives 110 and " +60" gives 60.
  const std::vector<Case> cases = {
      {"110,60,120,65}!{", {"M 5.000000 5.000000L 10.000000 7.500000"}},
      {"110,60,,120,65", {"M 5.000000 5.000000L 10.000000 7.500000"}},
      {"110,60,120", {"M 5.000000 5.000000"}},
      {"110}!{110,60", {"M 5.000000 5.000000"}},
      {" 110abc, +60", {"M 5.000000 5.000000"}},
      {"110,60}!{112,62}!{114,64", {"M 5.000000 5.000000", "M 6.000000 6.000000", "M 7.000000 7.000000"}},
  };
  // Each shape's path is collected in stroke order.
  for (const Case& c : cases) {
    auto shapes = draw(example(c.strokes));
    std::vector<std::string> paths;
    for (const auto& s : shapes) paths.push_back(Shape(s.shapeXml).values["path"]);
    EXPECT_EQ(paths, c.paths) << c.strokes;
  }
  // Three strokes differ only in their path.
  auto shapes = draw(example("110,60}!{112,62"));
  ASSERT_EQ(shapes.size(), 2u);
  Shape a(shapes[0].shapeXml), b(shapes[1].shapeXml);
  a.values.erase("path");
  b.values.erase("path");
  // Apart from their paths, the shapes of one record are identical.
  EXPECT_EQ(a.values, b.values);
}

TEST_F(DrawingTest, Colours) {
  struct Case {
    std::string field;
    std::string r, g, b;
  };
  // The colour field is read as an integer whose low 24 bits are red, green and blue, each divided
  // by 255. 1 gives blue 1/255. 33554431 and the clamped overflow keep all low bits set, giving
  // white. A negative value or non-numeric text gives black.
  const std::vector<Case> cases = {
      {"16711680", "1", "0", "0"},       {"0", "0", "0", "0"},          {"-16711680", "0", "0", "0"},
      {"red", "0", "0", "0"},            {"33554431", "1", "1", "1"},   {"1", "0", "0", "0.003921569"},
      {"99999999999999999999", "1", "1", "1"}, {"65280", "0", "1", "0"},
  };
  for (const Case& c : cases) {
    auto shapes = draw(record({{1, "110,60"}, {6, c.field}, {11, ""}, {14, "100"}, {15, "50"}, {16, "40"}, {17, "20"}}));
    ASSERT_EQ(shapes.size(), 1u) << c.field;
    Shape shape(shapes[0].shapeXml);
    EXPECT_EQ(shape.values["r"], c.r) << c.field;
    EXPECT_EQ(shape.values["g"], c.g) << c.field;
    EXPECT_EQ(shape.values["b"], c.b) << c.field;
    // Field 11 is empty in every case, so the alpha is 0 throughout.
    EXPECT_EQ(shape.values["a"], "0") << "an empty opacity field reads as 0";
  }
}

TEST_F(DrawingTest, ClipRectangleEdges) {
  // Clip rectangle: R (100, 50, 40, 20) within A. Left and top edges inside, right and bottom outside.
  struct Case {
    std::string strokes;
    std::string path;
  };
  // (139.9, 69.9) gives (39.9, 19.9) × 0.5, with 32-bit float rounding visible in the output. A
  // stroke starting at x 90 opens its path at (110, 60).
  const std::vector<Case> cases = {
      {"100,50", "M 0.000000 0.000000"},
      {"140,60}!{100,50", "M 0.000000 0.000000"},  // right edge: the first stroke has no point left
      {"110,70", ""},
      {"139.9,69.9", "M 19.949997 9.950001"},  // differences formed in 32-bit floats
      {"90,60,110,60,120,60", "M 5.000000 5.000000L 10.000000 5.000000"},  // opens at its first inside point
  };
  for (const Case& c : cases) {
    auto shapes = draw(example(c.strokes));
    if (c.path.empty()) {
      EXPECT_TRUE(shapes.empty()) << c.strokes;
    } else {
      ASSERT_EQ(shapes.size(), 1u) << c.strokes;
      EXPECT_EQ(Shape(shapes[0].shapeXml).values["path"], c.path) << c.strokes;
    }
  }
}

TEST_F(DrawingTest, StrokeWithEveryPointOutsideIsSkippedOthersDrawn) {
  auto shapes = draw(example("10,10,20,20}!{110,60"));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(Shape(shapes[0].shapeXml).values["path"], "M 5.000000 5.000000");
  // The first stroke has no point inside R; it is skipped with a warning and the second stroke is
  // still drawn.
  EXPECT_EQ(log.countExact('W', "No XML path data to write"), 1);
}

TEST_F(DrawingTest, DocumentAreaOutsideOrEmpty) {
  // The area starts at x 140, R's excluded right edge, so R and the area do not intersect.
  fake.area = {140, 40, 100, 100};  // touches R's right edge only
  EXPECT_TRUE(draw(example("110,60")).empty());
  fake.area = {};
  EXPECT_TRUE(draw(example("110,60")).empty());
  fake.area = {80, 40, 500, 400};
  // A rectangle of zero width draws nothing either; the three cases give three "Out of container"
  // lines.
  EXPECT_TRUE(draw(record({{1, "110,60"}, {14, "100"}, {15, "50"}, {16, "0"}, {17, "20"}})).empty());
  EXPECT_EQ(log.countExact('D', "Out of container"), 3);
}

TEST_F(DrawingTest, ZoomScalesAndBadZoomDrawsNothing) {
  fake.zoom = 100;
  // Zoom 100 is scale 1: (10, 10). Zoom 50 is scale 2: (20, 20), with width 40 × 2 = 80.
  EXPECT_EQ(Shape(draw(example("110,60"))[0].shapeXml).values["path"], "M 10.000000 10.000000");
  fake.zoom = 50;
  Shape doubled(draw(example("110,60"))[0].shapeXml);
  EXPECT_EQ(doubled.values["path"], "M 20.000000 20.000000");
  EXPECT_EQ(doubled.values["w"], "80");
  // Zero, negative, infinite and NaN zooms stop the drawing before the area is asked.
  for (double zoom : {0.0, -50.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    fake.zoom = zoom;
    fake.asked.clear();
    EXPECT_TRUE(draw(example("110,60")).empty()) << zoom;
    EXPECT_EQ(fake.asked, std::vector<std::string>{"zoom"}) << "no document area is read";
  }
  EXPECT_EQ(log.count('W', "Unusable zoom percent"), 4);
}

TEST_F(DrawingTest, OtherKindsAndAMissingTemplate) {
  EXPECT_TRUE(draw(example("110,60"), 3).empty());
  EXPECT_TRUE(draw(example("110,60"), 0).empty());
  EXPECT_TRUE(fake.asked.empty());
  // A template path that cannot be read gives no shapes and two warnings.
  EXPECT_TRUE(drawRecord(2, example("110,60"), fake.target(), std::string("/nonexistent/iwork.xml")).empty());
  EXPECT_EQ(log.countExact('W', "Error parsing XML"), 1);
  EXPECT_EQ(log.countExact('W', "Format not recoginised"), 1);
}

// A pixel of a stroke picture: red, green, blue, alpha.
std::array<int, 4> pixel(const WordImage& image, int x, int y) {
  // Reads four bytes per pixel from row y, in red, green, blue, alpha order.
  const std::uint8_t* p = image.image()->row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}
constexpr std::array<int, 4> kClear{0, 0, 0, 0};
constexpr std::array<int, 4> kRed{255, 0, 0, 255};

// Kind 1 on the worked example's rectangle (zoom 200: a picture of 20 x 10, line width 2): the
// colour lands where the path goes, with the picture's top the drawing rectangle's top.
TEST_F(DrawingTest, ImageRenderingPaintsEachStrokeWhereItsPathGoes) {
  // A line across the upper part, and a line down the left that leaves the document area.
  fake.area = {80, 40, 40, 500};  // clip rectangle: x 100 to 120
  // The clip rectangle is R cut to the area, x 100 to 120. The picture is R scaled, 20 x 10, and
  // placed at R's origin (100, 50).
  auto images = draw(example("102,54,110,54,138,54}!{104,58,104,68,130,68"), 1);
  ASSERT_EQ(images.size(), 2u);
  for (const DrawnStroke& stroke : images) {
    ASSERT_TRUE(stroke.image && stroke.image->image());
    EXPECT_TRUE(stroke.shapeXml.empty());
    EXPECT_EQ(stroke.image->point(), (DrawingPoint{100, 50}));
    EXPECT_EQ(stroke.image->image()->pixelsWide(), 20);
    EXPECT_EQ(stroke.image->image()->pixelsHigh(), 10);
  }
  // First: from (1, 2) to (5, 2), 2 wide, so rows 1 and 2; the point at 138 lies outside and is
  // left out.
  const WordImage& across = *images[0].image;
  // (102, 54) and (110, 54) map to (1, 2) and (5, 2). The width of 2 covers rows 1 and 2, and row
  // 8 stays clear, which shows the picture is not flipped.
  EXPECT_EQ(pixel(across, 3, 1), kRed);
  EXPECT_EQ(pixel(across, 3, 2), kRed);
  EXPECT_EQ(pixel(across, 3, 4), kClear);
  EXPECT_EQ(pixel(across, 3, 8), kClear) << "not upside down";
  EXPECT_EQ(pixel(across, 15, 1), kClear) << "a point outside the clip rectangle is not drawn to";
  // Second: down from (2, 4) to (2, 9); the turn towards 130 lies outside.
  const WordImage& down = *images[1].image;
  // (104, 58) to (104, 68) maps to (2, 4) to (2, 9); column 1 is red because of the line width.
  EXPECT_EQ(pixel(down, 2, 6), kRed);
  EXPECT_EQ(pixel(down, 1, 6), kRed);
  EXPECT_EQ(pixel(down, 4, 6), kClear);
  EXPECT_EQ(pixel(down, 2, 2), kClear);
  EXPECT_EQ(pixel(down, 8, 9), kClear);
}

TEST_F(DrawingTest, ImageRenderingColourOpacityAndStrokesLeftOut) {
  // Colour 255 is blue at opacity 0.5. The second stroke lies at x 130 and beyond, outside the
  // clip rectangle.
  std::string half = record({{1, "102,54,118,54}!{130,60,135,60"},
                             {6, "255"},
                             {10, "4"},
                             {11, "0.5"},
                             {14, "100"},
                             {15, "50"},
                             {16, "40"},
                             {17, "20"}});
  fake.area = {80, 40, 40, 500};
  auto images = draw(half, 1);
  ASSERT_EQ(images.size(), 1u) << "the stroke wholly outside the clip rectangle gives no picture";
  auto blue = pixel(*images[0].image, 5, 2);
  EXPECT_EQ(blue[0], 0);
  EXPECT_EQ(blue[1], 0);
  EXPECT_NEAR(blue[2], 128, 1) << "premultiplied by the opacity";
  EXPECT_NEAR(blue[3], 128, 1);

  // A zoom that makes the picture larger than any picture may be.
  fake.zoom = 0.0001;
  // Scale 100 / 0.0001 = 10^6 makes R 4e7 x 2e7 points, so the picture is refused.
  EXPECT_TRUE(draw(example("102,54,118,54"), 1).empty());
  EXPECT_EQ(log.count('W', "Unable to draw a stroke image of 4e+07 x 2e+07 points"), 1);

  // Every stroke's picture covers the drawing rectangle: one record's pictures are bounded in all.
  fake.zoom = 100;
  fake.area = {0, 0, 1000, 1000};
  // Fields 14 and 15 are empty, so R starts at (0, 0) with size 6000 x 6000. Each picture is
  // 36,000,000 pixels; after the first one, the second and third are refused, which leaves one
  // picture and two warnings.
  std::string large = record({{1, "10,10,20,20}!{10,10,30,30}!{10,10,40,40"}, {10, "1"}, {11, "1"}, {16, "6000"}, {17, "6000"}});
  EXPECT_EQ(draw(large, 1).size(), 1u);
  EXPECT_EQ(log.count('W', "Unable to draw a stroke image of 6000 x 6000 points: 36000000 pixels already drawn"), 2);
}

TEST(DrawingRecordTest, NumbersAreLeadingAndBounded) {
  // Leading whitespace is skipped and trailing text is ignored. inf, nan and an overflowing 1e999
  // read as 0.
  EXPECT_EQ(leadingFloat("  12.5abc"), 12.5f);
  EXPECT_EQ(leadingFloat("abc"), 0.0f);
  EXPECT_EQ(leadingFloat("inf"), 0.0f);
  EXPECT_EQ(leadingFloat("nan"), 0.0f);
  EXPECT_EQ(leadingFloat("1e999"), 0.0f);
  EXPECT_EQ(leadingFloat("-.5"), -0.5f);
  EXPECT_EQ(leadingInteger("12abc"), 12);
  // Overflow clamps to the int32 limits; a doubled sign reads as 0.
  EXPECT_EQ(leadingInteger("-99999999999"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(leadingInteger("+-3"), 0);
}

TEST(WriteAttributeValueTest, OnlyAttributesChangeAndTextIsKeptPlain) {
  auto document = XmlDocument::parse(R"(<a xmlns:p="urn:p" p:v="1"><b>t</b></a>)");
  auto nodes = document->root().xpath("@p:v | b");
  ASSERT_TRUE(nodes && nodes->size() == 2);
  // Only the attribute in the node set takes the value. Element b's text stays "t", and the
  // special characters survive serialising and parsing again.
  writeAttributeValue(std::string("<&\">"), nodes);
  auto again = XmlDocument::parse(document->toString());
  EXPECT_EQ(again->root().xpath("@p:v")->front().textContent(), "<&\">");
  EXPECT_EQ(again->root().xpath("b")->front().textContent(), "t");
  // A missing value or a missing node set is only run here; nothing is checked afterwards.
  writeAttributeValue(std::nullopt, nodes);
  writeAttributeValue(std::string("x"), std::nullopt);
}

// Through the dispatcher: the document area and zoom are not read yet, so nothing is drawn.
class HelperDrawingTest : public DispatcherTest {};

TEST_F(HelperDrawingTest, DrawsNothingWithoutAZoom) {
  makeHelper();
  // Through the dispatcher, no zoom is available, so drawing stops with one zoom warning and
  // nothing drawn.
  EXPECT_TRUE(drawing().drawPathAs(2, 1, example("110,60")).empty());
  EXPECT_EQ(log.count('D', "value="), 1);
  EXPECT_EQ(log.count('W', "Unusable zoom percent"), 1);
}

}  // namespace
}  // namespace mirovale::test

// Document area and zoom of Pages, Keynote and Numbers: where the page or canvas lies on the
// screen and at which zoom the application shows it, read through the user-interface scripting
// of "System Events" and the applications' own scripting.

#include "helper/drawing/DrawingArea.h"

#include <cmath>
#include <cstdint>

#include "helper/bridge/AreaContext.h"
#include "helper/drawing/DrawingRecord.h"
#include "helper/drawing/DrawingTargets.h"
#include "helper/drawing/ShapeRenderer.h"
#include "platform/ApplicationScripting.h"
#include "platform/LocaleNumbers.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

namespace {

constexpr int kDeleteKeyCode = 51;
// A zoom pop-up text this short ("5%") is no zoom the applications show; it reads as 100.
constexpr std::size_t kShortestZoomText = 3;

// The name of the first element of that kind of an application: its window's name.
std::optional<std::string> firstName(ApplicationScripting& scripting, const std::string& application,
                                     const std::string& kind) {
  auto name = scripting.get(ScriptReference(application).element(kind, 1), "name");
  if (!name) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&*name)) return *text;
  return std::nullopt;
}

// The window named after the front document, as "System Events" shows it.
std::optional<ScriptReference> documentWindow(ApplicationScripting& scripting, const std::string& application,
                                              const std::string& kind) {
  auto name = firstName(scripting, application, kind);
  if (!name) return std::nullopt;
  return ScriptReference::process(application).named("window", *name);
}

// An element's rectangle from its position and size, each number a 32-bit float; nothing when
// either is missing.
std::optional<DrawingRect> elementRect(ApplicationScripting& scripting, const ScriptReference& element) {
  auto position = scriptNumberPair(scripting.get(element, "position"));
  auto size = scriptNumberPair(scripting.get(element, "size"));
  if (!position || !size) return std::nullopt;
  return DrawingRect{static_cast<float>(position->first), static_cast<float>(position->second),
                     static_cast<float>(size->first), static_cast<float>(size->second)};
}

Rect toRect(const DrawingRect& r) { return {r.x, r.y, r.width, r.height}; }

// Keynote's slide canvas and Numbers' sheet: fixed places in their windows.
ScriptReference keynoteCanvas(const ScriptReference& window) {
  return window.element("splitter group", 1).element("splitter group", 2).element("scroll area", 1).element("UI element", 1);
}

ScriptReference numbersScrollArea(const ScriptReference& window) {
  return window.element("splitter group", 1)
      .element("splitter group", 2)
      .element("splitter group", 1)
      .element("scroll area", 2);
}

ScriptReference keynoteRectangleItem() {
  return ScriptReference::process("Keynote")
      .element("menu bar", 1)
      .named("menu bar item", "Insert")
      .element("menu", 1)
      .named("menu item", "Shape")
      .element("menu", 1)
      .named("menu item", "Rectangle");
}

// Characters, not bytes: "5 %" in a locale that writes a narrow space is three.
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::optional<DrawingRect> canvasArea(ApplicationScripting& scripting, const std::optional<ScriptReference>& element) {
  if (!element) return std::nullopt;
  auto area = elementRect(scripting, *element);
  if (area) LOG_D("Rect x=%f,y=%f,w=%f,h=%f", area->x, area->y, area->width, area->height);
  return area;
}

}  // namespace

Rect DrawingArea::boundsOfApp(int target, const DrawingPoint& origin) {
  ApplicationScripting& scripting = *platform_.scripting;
  if (target == kKeynoteTarget) {
    auto window = documentWindow(scripting, "Keynote", "slideshow");
    return toRect(canvasArea(scripting, window ? std::optional(keynoteCanvas(*window)) : std::nullopt).value_or(DrawingRect{}));
  }
  if (target == kNumbersTarget) {
    auto window = documentWindow(scripting, "Numbers", "document");
    auto sheet = window ? std::optional(numbersScrollArea(*window).element("UI element", 1).element("UI element", 1))
                        : std::nullopt;
    return toRect(canvasArea(scripting, sheet).value_or(DrawingRect{}));
  }
  if (target != kPagesTarget) return {};

  auto window = documentWindow(scripting, "Pages", "document");
  if (!window) return {};
  ScriptReference splitter = window->element("splitter group", 1);
  if (!scripting.get(splitter, "position")) return {};
  ScriptReference container = splitter.element("scroll area", 1).element("UI element", 1);
  auto pages = scripting.count(container, "group");
  if (!pages) return {};
  LOG_D("numberOfPages=%d", *pages);
  for (int i = 1; i <= *pages; ++i) {
    auto page = elementRect(scripting, container.element("group", i));
    if (!page) continue;
    LOG_D("pageRect=%s", rectText(*page).c_str());
    if (rectangleContains(*page, origin)) {
      LOG_D("Point %s is in %s", pointText(origin).c_str(), rectText(*page).c_str());
      selectPageInPages(i);
      return toRect(*page);
    }
  }
  return {};
}

Rect DrawingArea::boundsOfApp(int target) { return boundsOfApp(target, DrawingPoint{0, 0}); }

double DrawingArea::scaleOfApp(int target) {
  ApplicationScripting& scripting = *platform_.scripting;
  if (target == kPagesTarget) {
    auto scale = scripting.get(ScriptReference("Pages").element("document", 1).property("window"), "view scale");
    return scriptNumber(scale).value_or(0);
  }
  if (target == kNumbersTarget) {
    auto window = documentWindow(scripting, "Numbers", "document");
    if (!window) return 100;
    auto value = scripting.get(numbersScrollArea(*window).element("pop up button", 1), "value");
    auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text || characterCount(*text) < kShortestZoomText) return 100;
    return parseLocalePercent(*text).value_or(0) * 100;
  }
  if (target != kKeynoteTarget) return 100;

  if (_keynoteScale != 0) return _keynoteScale;
  auto window = documentWindow(scripting, "Keynote", "slideshow");
  scripting.activate("Keynote");
  // The inserted rectangle is 100 points wide at actual size: its width on the screen is the
  // zoom percent. Only an element the click added may be measured and deleted: a click that is
  // not answered, or answered while the item is disabled (the teacher is editing text), leaves
  // the teacher's own last element there, and Delete would remove what the teacher selected.
  std::optional<ScriptReference> canvas = window ? std::optional(keynoteCanvas(*window)) : std::nullopt;
  std::optional<int> before = canvas ? scripting.count(*canvas, "UI element") : std::nullopt;
  if (!before) {
    LOG_W("Size is nil");
    LOG_W("The Keynote slide canvas cannot be read: no rectangle inserted");
    return _keynoteScale;
  }
  bool answered = scripting.click(keynoteRectangleItem());
  std::optional<int> after = answered ? scripting.count(*canvas, "UI element") : std::nullopt;
  if (!after || *after != *before + 1) {
    LOG_W("Size is nil");
    LOG_W("The Rectangle menu item inserted nothing: no zoom measured, nothing deleted");
    return _keynoteScale;
  }
  auto size = scriptNumberPair(scripting.get(canvas->element("UI element", -1), "size"));
  // A width that is no zoom (not a number, 0 or below) counts as not measured, so the next
  // drawing measures again rather than keeping it.
  if (size && std::isfinite(size->first) && size->first > 0) {
    _keynoteScale = size->first;
  } else {
    LOG_W("Size is nil");
  }
  // Delete removes the rectangle, which the click left selected.
  scripting.keyCode(kDeleteKeyCode, ScriptReference::process("Keynote"));
  return _keynoteScale;
}

void DrawingArea::selectPageInPages(int page) {
  ApplicationScripting& scripting = *platform_.scripting;
  LOG_D("Select page %d", page);
  ScriptReference document = ScriptReference("Pages").element("document", 1);
  int paragraphs = scripting.count(document, "paragraph").value_or(0);
  LOG_D("Number of paragraphs %d", paragraphs);
  for (int i = 1; i <= paragraphs; ++i) {
    ScriptReference paragraph = document.element("paragraph", i);
    auto number = scriptNumber(scripting.get(paragraph.property("containing page"), "page number"));
    if (number && *number == page) {
      scripting.select(paragraph.insertionPointBefore());
      return;
    }
  }
}

Size DrawingArea::paperSizeOfPages() {
  auto size = scriptNumberPair(platform_.scripting->get(ScriptReference("Pages").element("document", 1), "paper size"));
  if (!size) return {};
  return {static_cast<float>(size->first), static_cast<float>(size->second)};
}

DrawingPoint DrawingArea::calculateOffsetFor(const DrawingPoint& point, const DrawingRect& bounds) {
  if (!rectangleContains(bounds, point)) return {-1, -1};
  return {point.x - bounds.x, point.y - bounds.y};
}

DrawingPoint DrawingArea::pointInApp(int, const DrawingPoint& screen, const DrawingRect& appBounds) {
  return {screen.x - appBounds.x, screen.y - appBounds.y};
}

}  // namespace mirovale

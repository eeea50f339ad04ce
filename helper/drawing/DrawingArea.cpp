// The drawing area's set-up and rows, and the drawing record's rendering: the shape renderer
// over the zoom and document area of the target application.

#include "helper/drawing/DrawingArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/drawing/ShapeRenderer.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

// platform_ is taken from the context once, here.
DrawingArea::DrawingArea(AreaContext& context) : context_(context), platform_(context.platform()) {
  using A = EventRow::Argument;
  using T = EventRow::Then;
  using D = DrawingArea;
  // Each row links an event name to its handler, says whether the handler takes a value, and says
  // when the area is activated. Only "drawinnumbers" activates always and carries a fourth member,
  // numbersHasDocument.
  context.events().add(*this, {
      {"openword", &D::openWord, A::None, T::ActivateWhenYes},
      {"drawinword", &D::drawInWord, A::Value, T::ActivateWhenYes},
      {"openppt", &D::openPowerpoint, A::None, T::ActivateWhenYes},
      {"drawinppt", &D::drawInPowerpoint, A::Value, T::ActivateWhenYes},
      {"openxl", &D::openExcel, A::None, T::ActivateWhenYes},
      {"drawinxl", &D::drawInExcel, A::Value, T::ActivateWhenYes},
      {"openpages", &D::openPages, A::None, T::ActivateWhenYes},
      {"drawinpages", &D::drawInPages, A::Value, T::ActivateWhenYes},
      {"openkeynote", &D::openKeynote, A::None, T::ActivateWhenYes},
      {"drawinkeynote", &D::drawInKeynote, A::Value, T::ActivateWhenYes},
      {"opennumbers", &D::openNumbers, A::None, T::ActivateWhenYes},
      {"drawinnumbers", &D::drawInNumbers, A::Value, T::ActivateAlways, &D::numbersHasDocument},
  });
  // Runs last in construction, after the event rows are registered.
  findOfficeVersion();
}

std::vector<DrawnStroke> DrawingArea::drawPathAs(int kind, int target, const std::optional<std::string>& record) {
  LOG_D("value=%s", record ? record->c_str() : "(null)");
  // Both lambdas capture target by reference, so they stay valid only while this call runs, that
  // is, during drawRecord.
  DrawingTarget application{
      [&] { return scaleOfApp(target); },
      [&](DrawingPoint origin) {
        Rect area = boundsOfApp(target, origin);
        return DrawingRect{static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.width),
                           static_cast<float>(area.height)};
      }};
  // The "iwork" XML resource path from the bundle is passed along with the record.
  return drawRecord(kind, record, application, platform_.bundle.pathForResource("iwork", "xml"));
}

void DrawingArea::writeAttributeValue(const std::optional<std::string>& value, const std::optional<std::vector<XmlNode>>& nodes) {
  // Qualified with the namespace because the member of the same name would otherwise hide the free
  // function.
  mirovale::writeAttributeValue(value, nodes);
}

}  // namespace mirovale

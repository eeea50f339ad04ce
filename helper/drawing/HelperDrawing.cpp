// Drawing record and shape rendering: the dispatcher's operations over the shape renderer, with
// the zoom and document area of the target application.

#include "helper/bridge/Helper.h"
#include "helper/drawing/ShapeRenderer.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

std::vector<DrawnStroke> Helper::drawPathAs(int kind, int target, const std::optional<std::string>& record) {
  LOG_D("value=%s", record ? record->c_str() : "(null)");
  DrawingTarget application{
      [&] { return scaleOfApp(target); },
      [&](DrawingPoint origin) {
        Rect area = boundsOfApp(target, origin);
        return DrawingRect{static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.width),
                           static_cast<float>(area.height)};
      }};
  return drawRecord(kind, record, application, platform_.bundle.pathForResource("iwork", "xml"));
}

void Helper::writeAttributeValue(const std::optional<std::string>& value, const std::optional<std::vector<XmlNode>>& nodes) {
  mirovale::writeAttributeValue(value, nodes);
}

}  // namespace mirovale

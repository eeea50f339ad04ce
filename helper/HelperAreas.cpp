/*
 * Lists the makers of the four dispatcher areas. Each maker is a lambda with no captures that
 * builds its area on the context passed in.
 */
#include "helper/HelperAreas.h"

#include "helper/capture/CaptureArea.h"
#include "helper/drawing/DrawingArea.h"
#include "helper/keys/KeysArea.h"
#include "helper/library/LibraryArea.h"

namespace mirovale {

namespace {

template <class A>
AreaMaker maker() {
  return [](AreaContext& context) -> std::unique_ptr<Area> { return std::make_unique<A>(context); };
}

}  // namespace

std::vector<AreaMaker> helperAreas() { return {maker<CaptureArea>(), maker<LibraryArea>(), maker<KeysArea>(), maker<DrawingArea>()}; }

}  // namespace mirovale

// Drawing records from the movie: parsing must stay within the text, every number read must be
// finite, and rendering the strokes into the shape template or into pictures on a fixed document
// area must never fail unsafely.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "helper/drawing/DrawingRecord.h"
#include "helper/drawing/ShapeRenderer.h"
#include "platform/Log.h"

namespace {

const char kTemplate[] =
    R"(<r xmlns:sf="urn:sf" xmlns:sfa="urn:sfa"><sf:size sfa:w="1" sfa:h="1"/><sf:position sfa:x="0" sfa:y="0"/>)"
    R"(<sf:stroke sf:width="1"><sf:color sfa:r="0" sfa:g="0" sfa:b="0" sfa:a="1"/></sf:stroke><sf:bezier sfa:path=""/></r>)";

std::string templatePath() {
  static std::string path = [] {
    std::string p = "/tmp/fuzz_drawing_record_template." + std::to_string(getpid()) + ".xml";
    FILE* f = fopen(p.c_str(), "w");
    if (!f || fputs(kTemplate, f) < 0 || fclose(f) != 0) abort();
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto record = mirovale::DrawingRecord::parse(text)) {
    for (const auto& stroke : record->strokes) {
      if (stroke.empty()) abort();
      for (const auto& p : stroke) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) abort();
      }
    }
    if (!std::isfinite(record->lineWidth) || !std::isfinite(record->opacity)) abort();
  }
  mirovale::DrawingTarget target{[] { return 150.0; }, [](mirovale::DrawingPoint) {
                                   return mirovale::DrawingRect{0, 0, 1000, 800};
                                 }};
  mirovale::drawRecord(2, text, target, templatePath());
  mirovale::drawRecord(1, text, target, templatePath());
  return 0;
}

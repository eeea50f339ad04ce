// The clipboard record the movie hands over: its parts and the path of a "location:" image.

#include <cstddef>
#include <cstdint>
#include <string>

#include "helper/library/ClipboardRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirovale;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto record = ClipboardRecord::split(text);
  if (record.image && isImageLocation(*record.image)) {
    if (auto path = imageLocationPath(*record.image, "/resources")) {
      // A path below "scripts" never leaves the resources folder.
      bool belowScripts = record.image->size() > 10 && record.image->compare(10, 7, "scripts") == 0;
      if (belowScripts && path->rfind("/resources/", 0) != 0) __builtin_trap();
    }
  }
  return 0;
}

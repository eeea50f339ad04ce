// Picture files from outside (imported, pasted) read by content: PNG, JPEG, GIF, TIFF, BMP.

#include <cstddef>
#include <cstdint>

#include "platform/Log.h"
#include "platform/image/BitmapImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    mirovale::log::setSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  auto image = mirovale::BitmapImage::imageRepWithData(data, size);
  if (image) {
    // Every decoded picture can be written again.
    image->representationUsingType(mirovale::BitmapImageFileType::PNG, {});
  }
  return 0;
}

// Picture files from outside (imported, pasted) read by content: PNG, JPEG, GIF, TIFF, BMP.

#include <cstddef>
#include <cstdint>

#include "platform/Log.h"
#include "platform/image/BitmapImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = mirovale::BitmapImage::imageRepWithData(data, size);
  if (image) {
    // Every decoded picture can be written again.
    image->representationUsingType(mirovale::BitmapImageFileType::PNG, {});
  }
  return 0;
}

#include "helper/capture/CapturePictures.h"

#include "helper/bridge/Helper.h"
#include "helper/capture/ScreenShot.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/image/ParallelBands.h"

namespace mirovale::capture {

std::optional<std::string> mediaFolder(Helper& helper) {
  auto folder = helper.tempLocation();
  if (!folder || !helper.createDirectory(*folder)) return std::nullopt;
  return folder;
}

std::string pictureInFolder(const std::string& folder, const std::string& stem, const char* suffix) {
  return joinPath(folder, stem + suffix);
}

bool writePicture(const std::string& path, const ImageData& data, bool temporary) {
  std::string error;
  auto file = AtomicFile::create(path, &error);
  if (file) {
    file->write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (file->commit(AtomicFile::Replace::Yes, &error, temporary ? AtomicFile::Sync::No : AtomicFile::Sync::Yes)) {
      return true;
    }
  }
  LOG_D("%s: %s", path.c_str(), error.c_str());
  return false;
}

std::optional<std::string> thumbnailText(const BitmapImage& picture, Size size) {
  auto data = ScreenShot::resizeBitmap(&picture, BitmapImageFileType::JPEG, size, ScreenShot::encodingProperties());
  if (!data) return std::nullopt;
  return base64::encode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                        base64::LineBreaks::Every64);
}

PrintPicture makePrintPicture(ScreenShot& screenshot, const std::string& path, Size thumbnail) {
  PrintPicture result;
  // The shot is owned here and released on every way out.
  auto shot = screenshot.takeShot();
  if (!shot) {
    LOG_W("Screenshot failed");
    return result;
  }
  auto jpeg = shot->representationUsingType(BitmapImageFileType::JPEG, ScreenShot::encodingProperties());
  if (!jpeg) {
    result.status = PrintPicture::NoData;
    return result;
  }
  // The file is written (and synced) while the thumbnail is made from the same shot.
  bool written = false;
  std::optional<std::string> text;
  forEachBand(2, [&](int task) {
    if (task == 0) written = writePicture(path, *jpeg, true);
    else text = thumbnailText(*shot, thumbnail);
  });
  if (!written) {
    LOG_W("Failed to write image to %s", path.c_str());
    result.status = PrintPicture::NotWritten;
    return result;
  }
  if (!text) {
    LOG_W("Failed to resize image");
    result.status = PrintPicture::NotResized;
    return result;
  }
  result.status = PrintPicture::Made;
  result.thumbnail = std::move(*text);
  return result;
}

}  // namespace mirovale::capture

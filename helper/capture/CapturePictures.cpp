/*
 * Shared helpers for the capture commands: a temporary media folder, whole-file picture writes,
 * Base64 thumbnail text, and the print picture that combines them. Both writePicture and
 * writeChosenPicture go through writeWhole, which fills an AtomicFile and commits it.
 * makePrintPicture takes one shot, encodes it as JPEG, and then writes the file and makes the
 * thumbnail in parallel on two bands.
 */
#include "helper/capture/CapturePictures.h"

#include "helper/bridge/UserFolders.h"
#include "helper/capture/ScreenShot.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/image/ParallelBands.h"

namespace mirovale::capture {

std::optional<std::string> mediaFolder() {
  auto folder = tempLocation();
  if (!folder || !createDirectory(*folder)) return std::nullopt;
  return folder;
}

std::string pictureInFolder(const std::string& folder, const std::string& stem, const char* suffix) {
  return joinPath(folder, stem + suffix);
}

namespace {

// The bytes go into the AtomicFile, and only commit decides, under `replace` and `sync`, whether
// they reach the path.
bool writeWhole(const std::string& path, const ImageData& data, AtomicFile::Replace replace, AtomicFile::Sync sync,
                std::string* error) {
  auto file = AtomicFile::create(path, error);
  if (!file) return false;
  file->write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  return file->commit(replace, error, sync);
}

}  // namespace

bool writePicture(const std::string& path, const ImageData& data, bool temporary) {
  std::string error;
  auto sync = temporary ? AtomicFile::Sync::No : AtomicFile::Sync::Yes;
  // Writes to the media folder always replace an earlier picture of the same name.
  if (writeWhole(path, data, AtomicFile::Replace::Yes, sync, &error)) return true;
  LOG_D("%s: %s", path.c_str(), error.c_str());
  return false;
}

bool writeChosenPicture(const SavePanelChoice& choice, const ImageData& data) {
  std::string error;
  auto replace = choice.replace ? AtomicFile::Replace::Yes : AtomicFile::Replace::No;
  // Without the user's agreement a file at the name stays: the write fails, as it is refused.
  if (!choice.replace && pathExists(choice.path)) {
    LOG_W("Failed to write image data to %s: %s", choice.path.c_str(), "already exists, and replacing it was not confirmed");
    return false;
  }
  // Any failure after the existence check logs E, with the detail only at debug level.
  if (writeWhole(choice.path, data, replace, AtomicFile::Sync::Yes, &error)) return true;
  LOG_E("Failed to write image data to %s", choice.path.c_str());
  LOG_D("%s: %s", choice.path.c_str(), error.c_str());
  return false;
}

std::optional<std::string> thumbnailText(const BitmapImage& picture, Size size) {
  // Nothing when the resize or its JPEG encoding fails; otherwise the encoded bytes become Base64
  // text.
  auto data = ScreenShot::resizeBitmap(&picture, BitmapImageFileType::JPEG, size, ScreenShot::encodingProperties());
  if (!data) return std::nullopt;
  return base64::encode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                        base64::LineBreaks::Every64);
}

PrintPicture makePrintPicture(ScreenShot& screenshot, const std::string& path, Size thumbnail) {
  // The status starts as NoShot, so the early return when the shot fails reports NoShot without
  // setting it.
  PrintPicture result;
  // The shot is owned here and released on every way out.
  auto shot = screenshot.takeShot();
  if (!shot) {
    LOG_W("Screenshot failed");
    return result;
  }
  auto jpeg = shot->representationUsingType(BitmapImageFileType::JPEG, ScreenShot::encodingProperties());
  // An encoding failure is left unlogged here, because NoData is a result some callers answer
  // quietly.
  if (!jpeg) {
    result.status = PrintPicture::NoData;
    return result;
  }
  // The file is written (and synced) while the thumbnail is made from the same shot.
  bool written = false;
  std::optional<std::string> text;
  // Task 0 writes the file and task 1 makes the thumbnail; each sets only its own variable, and
  // both are read only after forEachBand returns.
  forEachBand(2, [&](int task) {
    if (task == 0) written = writePicture(path, *jpeg, true);
    else text = thumbnailText(*shot, thumbnail);
  });
  // The write is checked first, so when both tasks fail the status is NotWritten.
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

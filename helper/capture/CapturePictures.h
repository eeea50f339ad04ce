#pragma once
// What the capture commands share: the folder their pictures go to, whole-file writes, and the
// print picture with its thumbnail text (the next-page and thumbnail commands).

#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/image/BitmapImage.h"

namespace mirovale {

class ScreenShot;
struct SavePanelChoice;

namespace capture {

// The temporary media folder when it exists or could be made; nothing otherwise.
std::optional<std::string> mediaFolder();

// The file "<stem><suffix>" in the folder; the stem is a single name, checked by the caller.
std::string pictureInFolder(const std::string& folder, const std::string& stem, const char* suffix);

// Writes the whole picture file or nothing (a temporary file renamed over the path), synced to
// disk unless `temporary` (a picture of the temporary media folder, which every start empties).
bool writePicture(const std::string& path, const ImageData& data, bool temporary = false);
// Writes the picture where a save panel chose: a file found there is replaced only when the
// user agreed; otherwise nothing is written and W says so. Other failures log E "Failed to
// write image data to %s".
bool writeChosenPicture(const SavePanelChoice& choice, const ImageData& data);

// The picture resized to the size as JPEG, in Base64 lines of 64 characters joined by CR LF.
std::optional<std::string> thumbnailText(const BitmapImage& picture, Size size);

// The screen as a JPEG at `path`, a picture of the temporary media folder, and its thumbnail
// text. Each failure but NoData is logged here.
struct PrintPicture {
  enum Status { Made, NoShot, NoData, NotWritten, NotResized };
  Status status = NoShot;
  std::string thumbnail;
};
PrintPicture makePrintPicture(ScreenShot& screenshot, const std::string& path, Size thumbnail);

}  // namespace capture
}  // namespace mirovale

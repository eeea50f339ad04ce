#include "helper/library/ClipboardFiles.h"

#include <cmath>
#include <cstdio>

#include "platform/FileNames.h"
#include "platform/Files.h"

namespace mirovale {

namespace {

// Names tried after a taken one before giving up: only a folder filled on purpose runs out.
constexpr int kMaxNameTries = 1000;

}  // namespace

std::unique_ptr<BitmapImage> readPictureFile(const std::string& path, std::string* error) {
  auto data = readRegularFile(path, kMaxPictureFileBytes, error);
  if (!data) return nullptr;
  auto image = BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
  if (!image && error) *error = "not a picture";
  return image;
}

std::string bitmapJpegPath(const std::string& folder, const std::string& sourcePath) {
  // A source name near the folder's limit is shortened, so that its JPEG can still be written.
  const std::string prefix = "image_", suffix = ".jpg";
  std::size_t room = nameLimit(folder) - prefix.size() - suffix.size();
  return folder + "/" + prefix + shortenedName(lastPathComponent(sourcePath), room) + suffix;
}

std::optional<std::string> writeTimeStampedFile(const std::string& folder, double now, const std::string& extension,
                                                std::string_view data, std::string* error) {
  double milliseconds = std::round(now * 1000.0);
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt, milliseconds += 1) {
    char name[64];
    std::snprintf(name, sizeof name, "%.0f.", milliseconds);
    std::string path = folder + "/" + name + extension;
    if (pathExists(path)) continue;
    // The write never replaces: a file that appeared since the look above moves us on.
    if (writeFileAtomically(path, data, error, false)) return path;
    if (!pathExists(path)) return std::nullopt;
  }
  if (error) *error = "no free name";
  return std::nullopt;
}

}  // namespace mirovale

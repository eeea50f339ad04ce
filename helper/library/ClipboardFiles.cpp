#include "helper/library/ClipboardFiles.h"

#include <cmath>
#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/image/ImageStop.h"

namespace mirovale {

namespace {

// Names tried after a taken one before giving up: only a folder filled on purpose runs out.
constexpr int kMaxNameTries = 1000;
// A stop waits for no more than the write of this much.
constexpr std::size_t kWritePieceBytes = std::size_t{8} << 20;

// A new file of the data, in pieces, given up (and gone) once a stop is asked (ImageStop.h).
// The folder is emptied at every start, so the file need not outlive a crash: it takes its
// place without waiting for the disk, which for a photo's PNG can take longer than making it.
bool writeWhole(const std::string& path, std::string_view data, std::string* error) {
  auto file = AtomicFile::create(path, error);
  if (!file) return false;
  for (std::size_t at = 0; at < data.size(); at += kWritePieceBytes) {
    if (codec::stopAsked()) {
      if (error) *error = "stopped";
      return false;
    }
    file->write(data.substr(at, kWritePieceBytes));
  }
  return file->commit(AtomicFile::Replace::No, error, AtomicFile::Sync::No);
}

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
    if (writeWhole(path, data, error)) return path;
    if (codec::stopAsked() || !pathExists(path)) return std::nullopt;
  }
  if (error) *error = "no free name";
  return std::nullopt;
}

}  // namespace mirovale

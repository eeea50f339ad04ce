/*
 * Reads a picture file up to a size bound and decodes it already reduced. It then stretches the
 * picture into the lower-left area of a transparent canvas and encodes the canvas in a type chosen
 * from the file name. loadPictureForThumbnail supplies the picture, and libraryThumbnailData joins
 * libraryThumbnailImage with libraryThumbnailType.
 */
#include "helper/library/LibraryThumbnail.h"

#include <strings.h>

#include <cstring>

#include "platform/Files.h"
#include "platform/image/ImageScaler.h"

namespace mirovale {

std::unique_ptr<BitmapImage> loadPictureForThumbnail(const std::string& path, std::string* error) {
  auto data = readRegularFile(path, LibraryThumbnail::kMaxPictureBytes, error);
  // A read failure keeps the reason readRegularFile gave in *error; only a failed decode writes
  // its own reason below.
  if (!data) return nullptr;
  // The decode bound is 100 x 2 by 68 x 2, that is 200 x 136 pixels, which leaves the scaler
  // enough to average.
  auto picture = BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data->data()), data->size(),
                                               LibraryThumbnail::kPictureWidth * LibraryThumbnail::kDecodeMargin,
                                               LibraryThumbnail::kPictureHeight * LibraryThumbnail::kDecodeMargin);
  if (!picture && error) *error = "not a PNG, JPEG, GIF or TIFF picture";
  return picture;
}

std::unique_ptr<BitmapImage> libraryThumbnailImage(const BitmapImage& picture) {
  auto scaled = scaleBitmap(picture, LibraryThumbnail::kPictureWidth, LibraryThumbnail::kPictureHeight);
  auto canvas = BitmapImage::create(LibraryThumbnail::kCanvasWidth, LibraryThumbnail::kCanvasHeight);
  if (!scaled || !canvas) return nullptr;
  // The canvas is transparent, so drawing the picture over it is copying it. Rows are stored top
  // first: the picture's bottom row is the canvas's bottom row, and the strip above it stays clear.
  int top = LibraryThumbnail::kCanvasHeight - LibraryThumbnail::kPictureHeight;
  // top is 76 - 68 = 8, so picture rows 0 to 67 land on canvas rows 8 to 75.
  for (int y = 0; y < LibraryThumbnail::kPictureHeight; ++y) {
    std::memcpy(canvas->row(top + y), scaled->row(y), scaled->bytesPerRow());
  }
  return canvas;
}

BitmapImageFileType libraryThumbnailType(const std::string& fileName) {
  std::string name = lastPathComponent(fileName);
  size_t dot = name.rfind('.');
  // A name without a dot, such as "photo", gets an empty extension and so PNG. "a.JPG" still
  // matches jpg because the compare ignores case, while "jpeg" and "tif" fall through to PNG.
  const char* extension = dot == std::string::npos ? "" : name.c_str() + dot + 1;
  if (strcasecmp(extension, "jpg") == 0) return BitmapImageFileType::JPEG;
  if (strcasecmp(extension, "gif") == 0) return BitmapImageFileType::GIF;
  if (strcasecmp(extension, "tiff") == 0) return BitmapImageFileType::TIFF;
  return BitmapImageFileType::PNG;
}

std::optional<ImageData> libraryThumbnailData(const BitmapImage& picture, const std::string& fileName) {
  auto canvas = libraryThumbnailImage(picture);
  if (!canvas) return std::nullopt;
  return canvas->representationUsingType(libraryThumbnailType(fileName), ImageProperties{0.5});
}

}  // namespace mirovale

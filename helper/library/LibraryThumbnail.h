#pragma once
// The image library's thumbnail of one picture: a canvas of 102 x 76 pixels with the whole
// picture stretched, aspect ratio not kept, into its lower-left 100 x 68, encoded in the type the
// picture's file extension names.

#include <memory>
#include <optional>
#include <string>

#include "platform/image/BitmapImage.h"

namespace mirovale {

struct LibraryThumbnail {
  static constexpr int kCanvasWidth = 102;
  static constexpr int kCanvasHeight = 76;
  static constexpr int kPictureWidth = 100;
  static constexpr int kPictureHeight = 68;
  // The picture is reduced in two steps when it is large: first while it is decoded, to no less
  // than this many times the thumbnail (a JPEG's decoder averages whole blocks), then by the
  // scaler. Lower and the scaler's last step has too few pixels left to average; higher and the
  // decoder does less of the work.
  static constexpr int kDecodeMargin = 2;
  // The largest picture file read: the largest picture the codecs accept, stored uncompressed,
  // with room for its headers.
  static constexpr std::size_t kMaxPictureBytes = BitmapImage::kMaxPixels * 4 + (16u << 20);
};

// The picture in a file, decoded no larger than a thumbnail needs; nothing (and *error says why)
// when the file cannot be read or is not a PNG, JPEG, GIF or TIFF picture.
std::unique_ptr<BitmapImage> loadPictureForThumbnail(const std::string& path, std::string* error = nullptr);

// The canvas with the picture drawn in.
std::unique_ptr<BitmapImage> libraryThumbnailImage(const BitmapImage& picture);

// The file type of the thumbnail of a picture with that file name: by its extension in lower
// case, "jpg" JPEG, "gif" GIF, "tiff" TIFF, any other PNG.
BitmapImageFileType libraryThumbnailType(const std::string& fileName);

// The thumbnail's file data: the canvas encoded in the type the name gives, at compression
// factor 0.5; nothing when it cannot be made.
std::optional<ImageData> libraryThumbnailData(const BitmapImage& picture, const std::string& fileName);

}  // namespace mirovale

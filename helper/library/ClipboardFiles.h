#pragma once
// The files of the clipboard commands: pictures read from paths the movie or the pasteboard
// names, and the pictures written into the temporary media folder.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/BitmapImage.h"

namespace mirovale {

// Pictures from outside larger than this are refused unread.
constexpr std::size_t kMaxPictureFileBytes = std::size_t{256} << 20;

// The picture in a file; nothing when it is no regular file, too large, or no picture we read.
// *error says why.
std::unique_ptr<BitmapImage> readPictureFile(const std::string& path, std::string* error = nullptr);

// Where a bitmap's JPEG goes: "image_" + the source's file name + ".jpg" in the folder (the
// source's name shortened where the whole would pass the folder's limit).
std::string bitmapJpegPath(const std::string& folder, const std::string& sourcePath);

// Writes the data as a new file named by the milliseconds since 1 January 2001 00:00 GMT at
// `now` (seconds since then), rounded, with the extension ("%.0f.%@"). A name already taken moves
// on to the next millisecond, so a picture never replaces another. The path, or nothing. Any
// thread; a stop (ImageStop.h) ends it between pieces of the write, leaving no file.
std::optional<std::string> writeTimeStampedFile(const std::string& folder, double now, const std::string& extension,
                                                std::string_view data, std::string* error = nullptr);

}  // namespace mirovale

// Clipboard exchange: the movie cannot reach the general pasteboard, so these commands read it
// for the movie (a paste), fill it with what the movie copied, feed a copied record straight
// back as if pasted, and turn a bitmap file into a JPEG the movie can show. Pictures and texts
// reach the movie as drop values of "dataDrop" / "value": "0" and a picture's path, "2" and a
// text, "3" and the path of a JPEG made from a bitmap.
//
// A paste reads the pasteboard without holding up the movie's other calls: the clipboard
// commands run in the movie's order through ClipboardQueue, and a paste's events follow once
// its read has finished and, for a picture, once the picture has been made a PNG and written on
// a thread of the queue's, which the end of the program stops.

#include "helper/library/LibraryArea.h"

#include <string>
#include <vector>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/library/ClipboardFiles.h"
#include "helper/library/ClipboardQueue.h"
#include "helper/library/ClipboardRecord.h"
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "platform/image/ImageStop.h"

namespace mirovale {

namespace {

// The movie's own objects travel under this private type, as its serialised text.
constexpr const char* kMiroValeFormat = "MiroValeFormat";
// Pasted pictures are written as PNG, and pasted bitmaps as JPEG, with this factor.
constexpr double kPasteCompressionFactor = 0.5;
// What a paste looks for, in this order; only the first on offer is pasted.
const std::vector<std::string> kPasteTypes = {kMiroValeFormat, Pasteboard::kFilenamesType, Pasteboard::kStringType,
                                              Pasteboard::kTIFFType};

// A pasted text as the movie can be sent it: XML cannot hold a NUL, so each is dropped.
std::string withoutNul(std::string text, const char* what) {
  auto nul = std::erase(text, '\0');
  if (nul > 0) LOG_W("Dropped %zu NUL characters from the pasted %s", static_cast<size_t>(nul), what);
  return text;
}

// Writes a PNG into the folder under the time-stamp name of `now`; its path. Any thread: a stop
// (ImageStop.h) gives it up without a word.
std::optional<std::string> writePng(const std::string& folder, double now, std::string_view png) {
  std::string error;
  auto path = writeTimeStampedFile(folder, now, "png", png, &error);
  if (!path && !codec::stopAsked()) LOG_W("Failed to write out to %s (%s)", folder.c_str(), error.c_str());
  return path;
}

// The same into the temporary media folder, now.
std::optional<std::string> writePng(LibraryArea& helper, std::string_view png) {
  auto folder = tempLocation();
  if (!folder) {
    LOG_W("Failed to write out to %s (%s)", "", "no temporary media folder");
    return std::nullopt;
  }
  return writePng(*folder, helper.platform().runLoop->now(), png);
}

// The bytes of a PNG made here.
std::string_view bytesOf(const ImageData& png) { return {reinterpret_cast<const char*>(png.data()), png.size()}; }

// A pasted picture (data of any type the image classes read, of that kind) as a PNG in the
// folder: a PNG as it came, written from the pasted data itself once it reads whole
// (`readsWhole`: the pasteboard found so as it arrived). Takes as long as decoding and encoding a
// photo, so it runs on the paste's own thread; a stop (ImageStop.h) gives it up between rows,
// without a word.
std::optional<std::string> writePastedPicture(const std::string& folder, double now, const std::string& data,
                                              bool readsWhole, const char* kind) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (isPngFile(data) && (readsWhole || BitmapImage::isReadablePng(bytes, data.size()))) {
    return writePng(folder, now, data);
  }
  auto image = BitmapImage::imageRepWithData(bytes, data.size());
  if (!image) {
    if (!codec::stopAsked()) LOG_W("Failed to load representation of %s data", kind);
    return std::nullopt;
  }
  auto png = image->representationUsingType(BitmapImageFileType::PNG, {kPasteCompressionFactor});
  // The pixels go before the file is written.
  image.reset();
  if (!png) {
    if (!codec::stopAsked()) LOG_W("Unable to compress bitmap to PNG");
    return std::nullopt;
  }
  return writePng(folder, now, bytesOf(*png));
}

// The paste of a picture: made a PNG and written on the paste's own thread, then dropped as "0"
// and its path.
bool pastePicture(LibraryArea& helper, ClipboardQueue& queue, std::string data, bool readsWhole) {
  const char* kind = pictureKind(data);
  auto folder = tempLocation();
  if (!folder) {
    LOG_W("Failed to write out to %s (%s)", "", "no temporary media folder");
    LOG_W("Failed to get data for %s format", kind);
    return false;
  }
  double now = helper.platform().runLoop->now();
  auto picture = std::make_shared<const std::string>(std::move(data));
  return queue.finishInBackground([&helper, folder = *folder, now, picture, readsWhole, kind] {
    auto path = writePastedPicture(folder, now, *picture, readsWhole, kind);
    return ClipboardQueue::Then([&helper, path, kind] {
      if (path) return helper.sendDataDroptoFlash("0" + *path);
      LOG_W("Failed to get data for %s format", kind);
      return false;
    });
  });
}

// A pasted bitmap file as a JPEG in the media folder, replacing an earlier one; drop "3".
bool pasteBitmapFile(LibraryArea& helper, const std::string& path) {
  std::string error;
  auto image = readPictureFile(path, &error);
  if (!image) {
    LOG_W("Unable to build representation of bitmap '%s' (%s)", path.c_str(), error.c_str());
    return false;
  }
  auto jpeg = image->representationUsingType(BitmapImageFileType::JPEG, {kPasteCompressionFactor});
  if (!jpeg) {
    LOG_W("Unable to compress bitmap '%s' to JPG", path.c_str());
    return false;
  }
  auto folder = tempLocation();
  std::string target = folder ? bitmapJpegPath(*folder, path) : "";
  if (!folder) error = "no temporary media folder";
  if (!folder || !writeFileAtomically(target, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()),
                                      &error)) {
    LOG_W("Failed to write bitmap '%s' to jpeg '%s' (%s)", path.c_str(), target.c_str(), error.c_str());
    return false;
  }
  return helper.sendDataDroptoFlash("3" + target);
}

// One pasted file, by its extension in lower case; false for a file not handled.
bool pasteFile(LibraryArea& helper, const std::string& path) {
  std::string extension = asciiLowerCase(pathExtension(path));
  if (extension == "jpg" || extension == "png" || extension == "gif") return helper.sendDataDroptoFlash("0" + path);
  if (extension == "bmp") return pasteBitmapFile(helper, path);
  if (extension == "flv" || extension == "bxv") return helper.loadVideo(path);
  return false;
}

// The picture data of a record's image part: the file it names, or its Base64 decoded in the
// part's own memory.
std::optional<std::string> clipboardImageData(LibraryArea& helper, std::string imagePart) {
  if (isImageLocation(imagePart)) {
    auto path = imageLocationPath(imagePart, helper.platform().bundle.resourcePath());
    if (!path) {
      LOG_W("Refused a path that leaves the resources folder: %s", imagePart.c_str());
      return std::nullopt;
    }
    std::string error;
    auto data = readRegularFile(*path, kMaxPictureFileBytes, &error);
    if (!data) LOG_W("Failed to load contents of %s (%s)", path->c_str(), error.c_str());
    return data;
  }
  std::string data = base64::decodeInPlace(std::move(imagePart));
  if (data.empty()) {
    LOG_W("Failed to load base64 string");
    return std::nullopt;
  }
  return data;
}

// The paste of what the pasteboard offered first (Found::type) in the order of kPasteTypes.
bool pasteFound(LibraryArea& helper, ClipboardQueue& queue, bool flag, Pasteboard::Found found) {
  if (!found.type) {
    // Nothing on offer, an owner that did not answer (its own line says so), or a read given up.
    LOG_W("Nothing pasted: no object, files, text or picture was found on the clipboard");
    return false;
  }

  if (found.type == kMiroValeFormat) {
    if (!found.data) {
      LOG_W("Failed to get data for MiroValeFormat");
      return false;
    }
    return helper.context().sendXMLToFlash(flag ? "pasteFlashObject" : "pasteFlashSlide", "value",
                                 withoutNul(std::move(*found.data), "object"));
  }

  if (found.type == Pasteboard::kFilenamesType) {
    std::vector<std::string> refused;
    auto paths = pathsFromUriList(found.data.value_or(""), &refused);
    // A path that cannot be a text cannot reach the movie; the others still do.
    for (const auto& uri : refused) LOG_W("Left out a pasted file whose path is no text: %s", uri.c_str());
    bool result = false;
    for (const auto& path : paths) {
      result = pasteFile(helper, path);
      if (!result) LOG_W("Failed to handle file path '%s'", path.c_str());
    }
    return result;
  }

  if (found.type == Pasteboard::kStringType) {
    if (found.data) return helper.sendDataDroptoFlash("2" + withoutNul(std::move(*found.data), "text"));
    LOG_W("Failed to get text from clipboard");
    return false;
  }

  // A picture was offered.
  if (!found.data) {
    LOG_W("Failed to load TIFF data from clipboard");
    LOG_W("Failed to get data for TIFF format");
    return false;
  }
  return pastePicture(helper, queue, std::move(*found.data), found.pngReadsWhole);
}

// `loadBitmap`: the JPEG of a bitmap file, made once, as drop "3".
bool bitmapDrop(LibraryArea& helper, const MovieValue& value) {
  std::string path = value ? decodeXmlText(*value) : "";
  // The file's name becomes part of a name in the media folder.
  if (!isSingleName(lastPathComponent(path))) {
    LOG_W("Not a bitmap file: %s", path.c_str());
    return false;
  }
  auto folder = tempLocation();
  if (!folder) {
    LOG_W("Unable to convert bitmap '%s': no temporary media folder", path.c_str());
    return false;
  }
  std::string target = bitmapJpegPath(*folder, path);
  // A JPEG left by an earlier call is used again as it is. The movie is never handed one that
  // was not made.
  if (!pathExists(target)) {
    std::string error;
    auto image = readPictureFile(path, &error);
    if (!image) {
      LOG_W("Unable to convert bitmap '%s' (%s)", path.c_str(), error.c_str());
      return false;
    }
    auto jpeg = image->representationUsingType(BitmapImageFileType::JPEG, {});
    if (!jpeg) error = "cannot make a JPEG";
    if (!jpeg || !writeFileAtomically(target, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()),
                                      &error, false)) {
      LOG_E("Unable to write file %s (%s)", target.c_str(), error.c_str());
      return false;
    }
  }
  return helper.sendDataDroptoFlash("3" + target);
}

// `clipboardSetData`: the record's parts onto the pasteboard. The value's memory becomes the
// record's longest part (a copied text), which the pasteboard keeps.
bool copyRecord(LibraryArea& helper, MovieValue value) {
  if (!value) return false;
  auto record = ClipboardRecord::split(decodeXmlText(std::move(*value)));
  Pasteboard& pasteboard = *helper.platform().pasteboard;
  // The copy's types; what the pasteboard held is still on offer while the parts are written.
  pasteboard.declareTypes({Pasteboard::kStringType, Pasteboard::kTIFFType, kMiroValeFormat});
  // The answer is that of the last write tried.
  bool result = false;
  if (record.text) {
    result = pasteboard.setString(Pasteboard::kStringType, std::move(*record.text));
    if (!result) LOG_W("Failed to write string data to clipboard");
  }
  if (record.image) {
    auto data = clipboardImageData(helper, std::move(*record.image));
    // A PNG goes onto the pasteboard as it came, which is what most programs here paste; the
    // pasteboard checks that it reads whole as it offers it, and makes its TIFF for a program
    // that asks for that. Any other picture goes as TIFF.
    bool png = data && isPngFile(*data);
    // A picture that cannot be made from the data is left out without a word.
    auto image = data && !png ? BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data->data()),
                                                              data->size())
                              : nullptr;
    if (png || image) {
      std::optional<std::string> picture;
      if (png) {
        picture = std::move(*data);
      } else if (auto tiff = image->representationUsingType(BitmapImageFileType::TIFF, {})) {
        picture = std::string(tiff->begin(), tiff->end());
      }
      image.reset();
      result = picture && pasteboard.setData(Pasteboard::kTIFFType, std::move(*picture));
      if (!result) LOG_W("Failed to write TIFF data to clipboard");
    }
  }
  if (record.object) {
    result = pasteboard.setString(kMiroValeFormat, std::move(*record.object));
    if (!result) LOG_W("Failed to write MiroValeFormat to clipboard");
  }
  // Only now does the pasteboard become ours, emptied of what it held: a program that pastes the
  // moment it sees the new owner finds every part written above.
  if (!pasteboard.offerCopy()) {
    if (result) LOG_W("Failed to take the clipboard for the copy");
    return false;
  }
  return result;
}

// `clipboardCloneData`: the record's parts straight to the movie, as if pasted.
bool cloneRecord(LibraryArea& helper, MovieValue value) {
  if (!value) return false;
  auto record = ClipboardRecord::split(decodeXmlText(std::move(*value)));
  if (record.object) return helper.context().sendXMLToFlash("pasteFlashObject", "value", *record.object);
  // The answer is that of the last send; a text and a picture send two drops, the text first.
  bool result = false;
  if (record.text) result = helper.sendDataDroptoFlash("2" + *record.text);
  if (record.image) {
    if (isImageLocation(*record.image)) {
      // The movie gets the path; whether a file is there is its business.
      if (auto path = imageLocationPath(*record.image, helper.platform().bundle.resourcePath())) {
        result = helper.sendDataDroptoFlash("0" + *path);
      } else {
        LOG_W("Refused a path that leaves the resources folder: %s", record.image->c_str());
      }
      return result;
    }
    std::string data = base64::decodeInPlace(std::move(*record.image));
    auto image = BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // Data that makes no picture ends the clone without a word.
    auto png = image ? image->representationUsingType(BitmapImageFileType::PNG, {kPasteCompressionFactor})
                     : std::nullopt;
    if (!png) return result;
    if (auto path = writePng(helper, bytesOf(*png))) result = helper.sendDataDroptoFlash("0" + *path);
  }
  return result;
}

}  // namespace

ClipboardQueue& LibraryArea::clipboardQueue() {
  if (!clipboardQueue_) clipboardQueue_ = std::make_shared<ClipboardQueue>(*platform_.runLoop, *platform_.pasteboard);
  return *clipboardQueue_;
}

bool LibraryArea::pasteWaiting() const { return clipboardQueue_ && clipboardQueue_->waiting(); }

void LibraryArea::finishPastesSoon() {
  if (clipboardQueue_) clipboardQueue_->limitWait();
}

void LibraryArea::abandonPastes() {
  if (clipboardQueue_) clipboardQueue_->abandon();
}

bool LibraryArea::sendDataDroptoFlash(std::optional<std::string> value) {
  return context_.sendXMLToFlash("dataDrop", "value", std::move(value));
}

bool LibraryArea::loadBitmap(const MovieValue& value) {
  return clipboardQueue().submit("loadbitmap", value, [this](const MovieValue& v) { return bitmapDrop(*this, v); });
}

bool LibraryArea::clipboardGetData(bool flag) {
  return clipboardQueue().submit("clipboardgetdata", flag, [this](bool asObject) {
    return clipboardQueue().paste(kPasteTypes, [this, asObject](Pasteboard::Found found) {
      return pasteFound(*this, clipboardQueue(), asObject, std::move(found));
    });
  });
}

bool LibraryArea::clipboardSetData(MovieValue value) {
  return clipboardQueue().submit("clipboardsetdata", std::move(value),
                                 [this](MovieValue v) { return copyRecord(*this, std::move(v)); });
}

bool LibraryArea::clipboardCloneData(MovieValue value) {
  return clipboardQueue().submit("clipboardclonedata", std::move(value),
                                 [this](MovieValue v) { return cloneRecord(*this, std::move(v)); });
}

}  // namespace mirovale

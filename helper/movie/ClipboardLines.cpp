/*
 * Carries out one "#clipboard" line on the given pasteboard. The first word picks the action, and
 * the rest of the line is its argument. Texts and private data are XML-decoded first, and a
 * picture file is converted to TIFF before it is put. Every put declares its types, sets the data
 * and then offers the copy, in that order. A step that fails is logged as a warning and is not
 * returned to the caller, so a script goes on after it.
 */
#include "helper/movie/ClipboardLines.h"

#include <sstream>
#include <vector>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Xml.h"
#include "platform/image/BitmapImage.h"
#include "helper/movie/LineMovieView.h"

namespace mirovale {

namespace {

// Pictures put on the pasteboard from a script are files of the user's: the same bound as any
// picture from outside.
constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

// Escaped and then put on one line, so a pasteboard value can neither end an output line nor add
// markup to it.
std::string shown(const std::string& text) { return oneLine(escapeXmlText(text)); }

std::vector<std::string> filesOfLine(const std::string& text) {
  std::vector<std::string> paths;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (word.rfind("file://", 0) == 0) {
      auto decoded = pathsFromUriList(word);
      paths.insert(paths.end(), decoded.begin(), decoded.end());
    } else {
      paths.push_back(word);
    }
  }
  return paths;
}

// The && chain stops at the first step that fails: data is set only once its type is declared, and
// nothing is offered after a failed step.
bool putOne(Pasteboard& pasteboard, const std::string& type, std::string data) {
  return pasteboard.declareTypes({type}) && pasteboard.setData(type, std::move(data)) && pasteboard.offerCopy();
}

bool putPicture(Pasteboard& pasteboard, const std::string& path) {
  std::string error;
  // The read is bounded by kMaxPictureBytes. Every picture, whatever its file format, is put only
  // as TIFF.
  auto data = readRegularFile(path, kMaxPictureBytes, &error);
  auto image = data ? BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data->data()), data->size())
                    : nullptr;
  auto tiff = image ? image->representationUsingType(BitmapImageFileType::TIFF, {}) : std::nullopt;
  if (!tiff) {
    LOG_W("Not a picture: %s (%s)", path.c_str(), data ? "unreadable picture" : error.c_str());
    return false;
  }
  return putOne(pasteboard, Pasteboard::kTIFFType, std::string(tiff->begin(), tiff->end()));
}

// Lines follow the pasteboard's own order of types.
void show(Pasteboard& pasteboard, const std::function<void(const std::string&)>& writeLine) {
  auto types = pasteboard.types();
  if (types.empty()) writeLine("@clipboard empty");
  for (const auto& type : types) {
    if (type == Pasteboard::kStringType) {
      writeLine("@clipboard text " + shown(pasteboard.stringForType(type).value_or("")));
    } else if (type == Pasteboard::kFilenamesType) {
      for (const auto& path : pasteboard.fileNames().value_or(std::vector<std::string>{})) {
        writeLine("@clipboard file " + shown(path));
      }
    } else if (type == Pasteboard::kTIFFType) {
      // Missing data becomes an empty text, which the image decoder refuses, so the line reads
      // "unreadable".
      auto data = pasteboard.dataForType(type).value_or("");
      auto image = BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      writeLine("@clipboard picture " + (image ? std::to_string(image->pixelsWide()) + "x" +
                                                     std::to_string(image->pixelsHigh())
                                               : std::string("unreadable")));
    } else {
      writeLine("@clipboard data " + shown(type) + " " + shown(pasteboard.dataForType(type).value_or("")));
    }
  }
}

}  // namespace

void runClipboardLine(Pasteboard& pasteboard, const std::string& argument,
                      const std::function<void(const std::string& line)>& writeLine) {
  // With no space the whole argument is the word: "clear" gives the word "clear" and an empty
  // rest.
  size_t space = argument.find(' ');
  std::string word = argument.substr(0, space);
  std::string rest = space == std::string::npos ? "" : argument.substr(space + 1);
  bool done = true;
  if (word == "text") {
    done = putOne(pasteboard, Pasteboard::kStringType, decodeXmlText(rest));
  } else if (word == "picture") {
    done = putPicture(pasteboard, rest);
  } else if (word == "files") {
    done = pasteboard.declareTypes({Pasteboard::kFilenamesType}) && pasteboard.setFileNames(filesOfLine(rest)) &&
           pasteboard.offerCopy();
  } else if (word == "data") {
    // "data x.y hi" gives the type "x.y" and the text "hi". An empty type, as in "data  hi", is
    // refused.
    size_t typeEnd = rest.find(' ');
    std::string type = rest.substr(0, typeEnd);
    done = !type.empty() &&
           putOne(pasteboard, type, decodeXmlText(typeEnd == std::string::npos ? "" : rest.substr(typeEnd + 1)));
  } else if (word == "clear") {
    done = pasteboard.declareTypes({}) && pasteboard.offerCopy();
  } else if (word == "show") {
    // "done" stays true, since showing has no step that can fail.
    show(pasteboard, writeLine);
  } else {
    LOG_W("Unknown clipboard line: %s", argument.c_str());
    // Returns early so that an unknown line gets only this one warning.
    return;
  }
  if (!done) LOG_W("The clipboard line was not carried out: %s", argument.c_str());
}

}  // namespace mirovale

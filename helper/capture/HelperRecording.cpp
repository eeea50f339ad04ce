// The recording commands: "screenrecordingstart" and "screenrecordingstop".

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "helper/bridge/Helper.h"
#include "helper/bridge/NormalWindowLevel.h"
#include "helper/capture/MovieMaker.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Xml.h"

namespace mirovale {

namespace {

// Moves the recording to where the user chose. A file there is replaced only when the user
// agreed to; otherwise the move fails and the recording stays where it is. A link of the user's
// own at the name stands for the file it names. Across file systems the file is copied beside
// the destination first.
bool moveRecording(const std::string& from, const SavePanelChoice& to, std::string* error) {
  auto destination = followUserLink(to.path, error);
  if (!destination) return false;
  int moved = to.replace ? std::rename(from.c_str(), destination->c_str())
                         : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, destination->c_str(), RENAME_NOREPLACE);
  if (moved == 0) return true;
  if (errno != EXDEV) {
    *error = describeError(errno);
    return false;
  }
  if (!copyRegularFile(from, *destination, to.replace, error)) return false;
  unlink(from.c_str());
  return true;
}

}  // namespace

bool Helper::startRecording(const MovieValue& value) {
  if (!_movieMaker) return false;
  std::string text = value ? decodeXmlText(*value) : "";
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  auto format = text == "mov" ? MovieMaker::MovieFormatMOV : MovieMaker::MovieFormatFLV;
  // A running recording keeps its format, so its save panel offers the types of its file.
  if (_movieMaker->state() == MovieMaker::MovieStateStopped) _movieMaker->setFormat(format);
  if (!_movieMaker->start()) {
    LOG_W("Failed to start recording");
    return false;
  }
  return true;
}

bool Helper::stopRecording() {
  LOG_NOT_TESTED();
  if (!_movieMaker) return false;
  auto path = _movieMaker->stop();
  if (!path) return false;
  SavePanelRequest request;
  request.title = "Save";
  request.message = "Save MiroVale Video";
  if (_movieMaker->format() != MovieMaker::MovieFormatMOV) {
    request.allowedTypes = {"bxv", "flv"};
  } else {
    request.allowedTypes = {"mov"};
  }
  request.directory = homeFolder();
  request.fileName = "";
  std::optional<SavePanelChoice> destination;
  {
    NormalWindowLevel level(*platform_.application);
    destination = platform_.filePanels->runSavePanel(request);
  }
  if (!destination) {
    unlink(path->c_str());
    MovieMaker::removeTemporaryFolder(*path);
    return false;
  }
  std::string error;
  if (!moveRecording(*path, *destination, &error)) {
    LOG_W("Failed to move %s to %s", path->c_str(), destination->path.c_str());
    LOG_D("%s", error.c_str());
    return false;
  }
  MovieMaker::removeTemporaryFolder(*path);
  if (!storeFile(destination->path)) LOG_W("Failed to write %s to store", destination->path.c_str());
  return true;
}

}  // namespace mirovale

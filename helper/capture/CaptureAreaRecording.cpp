// The recording commands, "screenrecordingstart" and "screenrecordingstop", and the recording
// that the program's end finds running.

#include "helper/capture/CaptureArea.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/NormalWindowLevel.h"
#include "helper/capture/MovieMaker.h"
#include "helper/capture/RecordingFolder.h"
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

// A recording whose writes failed is offered to be kept only when it plays up to where they
// stopped; otherwise it stays where it is, and the log says where. Answers whether to go on with
// the file.
bool keepsCutRecording(const std::string& failure, const std::string& path) {
  std::string reason;
  if (!MovieMaker::plays(path, &reason)) {
    LOG_W("Recording failed (%s) and does not play (%s): left at %s", failure.c_str(), reason.c_str(), path.c_str());
    return false;
  }
  LOG_W("Recording failed (%s): it plays up to where writing stopped", failure.c_str());
  return true;
}

// A recording that holds no picture (its screen could not be read even at the stop) is not a
// recording: W, and its file goes. Answers whether there is one to keep.
bool holdsAPicture(const MovieMaker& maker, const std::string& path) {
  if (maker.picturesWritten() > 0) return true;
  LOG_W("Nothing could be recorded: the screen could not be read, so no recording is kept");
  unlink(path.c_str());
  MovieMaker::removeTemporaryFolder(path);
  return false;
}

// "MiroVale recording 2024-05-06 14.07.31.bxv", with " 2", " 3", ... before the extension when
// the name is taken.
std::string exitRecordingName(time_t when, const std::string& extension, int attempt) {
  struct tm local;
  localtime_r(&when, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
  std::string name = std::string("MiroVale recording ") + stamp;
  if (attempt > 1) name += " " + std::to_string(attempt);
  return name + "." + extension;
}

// Moves a recording into the user's videos folder under a name of its time, never replacing a
// file; answers where it went, or nothing with *error.
std::optional<std::string> keepInVideosFolder(const std::string& path, const std::string& extension, time_t when,
                                              std::string* error) {
  auto folder = videosFolder(error);
  if (!folder) return std::nullopt;
  std::string destination;
  for (int attempt = 1; destination.empty() || pathExists(destination); ++attempt) {
    destination = joinPath(*folder, exitRecordingName(when, extension, attempt));
  }
  // The move never replaces a file, should one have come meanwhile.
  if (!moveRecording(path, SavePanelChoice{destination, false}, error)) return std::nullopt;
  MovieMaker::removeTemporaryFolder(path);
  return destination;
}

}  // namespace

bool CaptureArea::startRecording(const MovieValue& value) {
  if (!_movieMaker) {
    // Every start would fail the same way: each says why.
    LOG_E("Unable to start recording: there is no recorder (%s)", noRecorder_.c_str());
    LOG_W("Failed to start recording");
    return false;
  }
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

bool CaptureArea::stopRecording() {
  LOG_NOT_TESTED();
  if (!_movieMaker) return false;
  auto path = _movieMaker->stop();
  if (!path) return false;
  // A recording cut short by a failed write is never reported as saved: at most the part that
  // plays is kept.
  auto failure = _movieMaker->failure();
  if (failure && !keepsCutRecording(*failure, *path)) return false;
  if (!failure && !holdsAPicture(*_movieMaker, *path)) return false;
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
  if (!context_.storeFile(destination->path)) LOG_W("Failed to write %s to store", destination->path.c_str());
  return !failure;
}

void CaptureArea::keepRecordingAtExit() {
  if (!_movieMaker || _movieMaker->state() == MovieMaker::MovieStateStopped) return;
  auto path = _movieMaker->stop();
  if (!path) return;
  auto failure = _movieMaker->failure();
  if (failure && !keepsCutRecording(*failure, *path)) return;
  if (!failure && !holdsAPicture(*_movieMaker, *path)) return;
  // The type the save panel would have offered first.
  std::string extension = _movieMaker->format() == MovieMaker::MovieFormatMOV ? "mov" : "bxv";
  std::string error;
  if (auto kept = keepInVideosFolder(*path, extension, std::time(nullptr), &error)) {
    LOG_W("The program ends while recording: the recording is kept at %s", kept->c_str());
    return;
  }
  LOG_W("The program ends while recording: the recording stays at %s (%s)", path->c_str(), error.c_str());
}

void CaptureArea::keepStrandedRecordings() {
  for (const auto& folder : RecordingFolder::abandoned()) {
    for (const std::string& path : folder->recordings()) {
      std::string reason;
      if (!MovieMaker::plays(path, &reason)) {
        LOG_W("A recording left by an earlier run does not play (%s): left at %s", reason.c_str(), path.c_str());
        continue;
      }
      // Named by when it was last written, as the recording ended then.
      struct stat st;
      time_t when = stat(path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
      std::string extension = path.ends_with(".mov") ? "mov" : "bxv";
      std::string error;
      if (auto kept = keepInVideosFolder(path, extension, when, &error)) {
        LOG_W("A recording left by an earlier run is kept at %s", kept->c_str());
      } else {
        LOG_W("A recording left by an earlier run stays at %s (%s)", path.c_str(), error.c_str());
      }
    }
    rmdir(folder->path().c_str());  // when nothing is left in it
  }
}

}  // namespace mirovale

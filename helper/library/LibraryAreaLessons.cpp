// Lesson files: the movie's lesson XML, enciphered, with the temporary media folder packed into
// an archive; saved with or without a save panel, loaded from a panel, the built-in lesson or a
// file opened from outside.

#include "helper/library/LibraryArea.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "guard/BlueGuard.h"
#include "helper/bridge/AreaContext.h"
#include "helper/bridge/UserFolders.h"
#include "helper/bridge/NormalWindowLevel.h"
#include "helper/library/LessonArchive.h"
#include "helper/library/LessonFileReader.h"
#include "helper/library/LessonFileWriter.h"
#include "platform/Base64.h"
#include "platform/Descriptor.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace mirovale {

namespace {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Unnamed scratch files for archives lie beside the temporary media folder, never in it.
int scratchFileBeside(const std::string& mediaFolder, std::string* error) {
  return createUnnamedFile(parentPath(mediaFolder), error);
}

// The bounds set for this dispatcher, else the defaults.
LessonArchiveLimits archiveLimits(const LessonArchiveLimits* set) { return set ? *set : LessonArchiveLimits{}; }

// A refused or unreadable archive logs this one line and leaves the media folder empty: the
// lesson opens without its media, never beside the media of the lesson open before.
void refuseArchive(const std::string& reason) {
  LOG_W("Output zip failed: %s", reason.c_str());
  auto media = tempLocation();
  if (!media) return;
  std::string error;
  if (!removeTree(*media, &error)) LOG_W("Failed to remove directory %s (%s)", media->c_str(), error.c_str());
  tempLocation();  // made again, empty
}

bool unpackArchive(int archiveFd, const std::string& mediaFolder, const LessonArchiveLimits& limits) {
  std::string reason;
  if (!LessonArchive::unpack(archiveFd, mediaFolder, limits, &reason)) {
    refuseArchive(reason);
    return false;
  }
  return true;
}

// The cipher text of the lesson; nothing, with the reason, when it cannot be enciphered.
std::optional<std::string> encipherLesson(const std::string& xml, std::string* reason) {
  // The movie would get the lesson back only up to the NUL.
  if (xml.find('\0') != std::string::npos) {
    *reason = "the lesson holds a NUL character";
    return std::nullopt;
  }
  auto cipherText = BlueGuard::encryptString(xml, kBlueGuardPassPhrase);
  if (!cipherText || cipherText->empty()) {
    *reason = "the cipher gave no text";
    return std::nullopt;
  }
  return cipherText;
}

// Packs the media and writes the lesson file; logs its failure. Media that cannot be packed
// keep the previous file as it was: a lesson file without them would lose them.
// `replace`: whether a file already at the path may be replaced.
bool writeLesson(LibraryArea& library, const std::string& path, const std::string& cipherText, LessonFileForm form,
                 bool replace) {
  bool packingFailed = false;
  auto archive = library.compressedNode(&packingFailed);
  if (packingFailed) return false;
  std::string error;
  if (!writeLessonFile(path, cipherText, archive.get(), form, replace, &error)) {
    LOG_W("Failed to write string, error:%s: %s", error.c_str(), path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool LibraryArea::saveXML(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value || value->empty()) {
    context_.sendXMLToFlash("SaveXML", "Request", "1");
    return false;
  }
  if (_savedFilePath.empty()) return saveXMLDialog(value);
  std::string reason;
  auto cipherText = encipherLesson(*value, &reason);
  if (!cipherText) {
    LOG_W("Invalid encrypted string: %s", reason.c_str());
    return false;
  }
  // A plain save writes over the lesson file it saved last.
  return writeLesson(*this, _savedFilePath, *cipherText, LessonFileForm::Save, true);
}

bool LibraryArea::saveXMLDialog(const MovieValue& value) {
  LOG_NOT_TESTED();
  if (!value || value->empty()) {
    LOG_D("Value has no content");
    return false;
  }
  std::optional<SavePanelChoice> choice;
  {
    NormalWindowLevel level(*platform_.application);
    choice = platform_.filePanels->runSavePanel({"Save MiroVale lesson file", "", {"mrz"}, homeFolder(), ""});
  }
  if (!choice) return false;
  std::string reason;
  auto cipherText = encipherLesson(*value, &reason);
  if (!cipherText) {
    LOG_W("Encryption failed: %s", reason.c_str());
    return false;
  }
  if (!writeLesson(*this, choice->path, *cipherText, LessonFileForm::SaveAs, choice->replace)) return false;
  _savedFilePath = choice->path;
  return true;
}

void LibraryArea::setLessonArchiveLimits(const LessonArchiveLimits& limits) {
  lessonArchiveLimits_ = std::make_shared<const LessonArchiveLimits>(limits);
}

std::unique_ptr<LessonArchive> LibraryArea::compressedNode(bool* failed) {
  LOG_NOT_TESTED();
  if (failed) *failed = false;
  auto folder = tempLocation();
  if (!folder) return nullptr;
  std::string error;
  auto failure = LessonArchive::PackFailure::none;
  auto archive =
      LessonArchive::pack(*folder, parentPath(*folder), archiveLimits(lessonArchiveLimits_.get()), &error, &failure);
  if (archive) return archive;
  switch (failure) {
    case LessonArchive::PackFailure::none:
      LOG_D("No media to pack in %s", folder->c_str());
      return nullptr;
    case LessonArchive::PackFailure::pastLimits:
      // Saved without them, the lesson would lose its media; saved with them, it would not load.
      LOG_E("Compression of %s refused: %s", folder->c_str(), error.c_str());
      break;
    case LessonArchive::PackFailure::unreadable:
    case LessonArchive::PackFailure::readBack:
      // Saved without what cannot be read, the lesson would lose it.
      LOG_E("Compression of %s failed: %s", folder->c_str(), error.c_str());
      break;
    case LessonArchive::PackFailure::failed:
      LOG_W("Compression of %s failed: %s", folder->c_str(), error.c_str());
      break;
  }
  if (failed) *failed = true;
  return nullptr;
}

bool LibraryArea::loadXML(const MovieValue& path) {
  LOG_NOT_TESTED();
  if (!path) return false;
  if (!pathExists(*path)) {
    LOG_W("File does not exist at path %s", path->c_str());
    return false;
  }
  std::string error;
  // A lesson is a regular file: a FIFO is never waited for, a device never read.
  Descriptor file(openRegularFile(*path, Links::follow, &error));
  LessonFileReader reader(file.get());
  auto cipherText = file.get() >= 0 ? reader.readCipherText(&error) : std::nullopt;
  if (cipherText && reader.empty()) error = "the file is empty";
  if (!cipherText || reader.empty()) {
    LOG_W("LoadXML failed for path %s: %s", path->c_str(), error.c_str());
    return false;
  }
  auto xml = BlueGuard::decryptString(*cipherText, kBlueGuardPassPhrase);
  cipherText.reset();
  if (!xml || xml->empty()) {
    LOG_W("Decryption failed for path %s", path->c_str());
    return false;
  }
  // The movie would take the lesson only up to the NUL.
  if (xml->find('\0') != std::string::npos) {
    LOG_W("LoadXML failed for path %s: %s", path->c_str(), "the lesson holds a NUL character");
    return false;
  }
  const LessonArchiveLimits limits = archiveLimits(lessonArchiveLimits_.get());

  // A clean archive line is unpacked straight from the file. Any other (or one found not to be
  // clean after all) is decoded into a scratch file as it is read, and unpacked from there.
  bool unpacked = false;
  if (auto text = reader.archiveText()) {
    auto folder = tempLocation();
    std::string reason;
    if (folder && LessonArchive::unpack(*text, *folder, limits, &reason)) {
      unpacked = true;
    } else if (folder && text->confirm(&error)) {
      // A sound line holds an archive that cannot be unpacked: a scratch copy would hold it too.
      refuseArchive(reason);
      unpacked = true;
    }
  }
  if (!unpacked) {
    std::optional<std::string> media;
    Descriptor scratch(-1);
    std::uint64_t archiveBytes = 0;
    auto read = reader.readArchive(
        [&](std::string_view bytes) {
          if (scratch.get() < 0) {
            media = tempLocation();
            if (!media) {
              error = "no temporary media folder";
              return false;
            }
            scratch.reset(scratchFileBeside(*media, &error));
            if (scratch.get() < 0) return false;
          }
          if (bytes.size() > limits.maxArchiveBytes - archiveBytes) {
            error = LessonArchive::archiveTooLarge(limits);
            return false;
          }
          archiveBytes += bytes.size();
          if (writeAll(scratch.get(), bytes)) return true;
          error = describeError(errno);
          return false;
        },
        &error);
    if (read == LessonFileReader::Archive::Failed) refuseArchive(error);
    else if (read == LessonFileReader::Archive::Read && archiveBytes == 0) refuseArchive("no archive data");
    else if (read == LessonFileReader::Archive::Read) unpackArchive(scratch.get(), *media, limits);
  }

  // A plain save from now on must not write this lesson over the last Save-as file.
  _savedFilePath.clear();
  context_.sendXMLToFlash("LoadXML", "Value", *xml);
  return true;
}

bool LibraryArea::outputZip(const std::optional<std::string>& archiveText) {
  LOG_NOT_TESTED();
  if (!archiveText || archiveText->empty()) return false;
  std::string bytes = base64::decode(*archiveText);
  if (bytes.empty()) return false;
  auto media = tempLocation();
  if (!media) {
    LOG_W("Output zip failed: %s", "no temporary media folder");
    return false;
  }
  std::string error;
  Descriptor scratch(scratchFileBeside(*media, &error));
  if (scratch.get() < 0 || !writeAll(scratch.get(), bytes)) {
    if (scratch.get() >= 0) error = describeError(errno);
    refuseArchive(error);
    return false;
  }
  return unpackArchive(scratch.get(), *media, archiveLimits(lessonArchiveLimits_.get()));
}

bool LibraryArea::loadXMLDialog() {
  std::optional<std::vector<std::string>> paths;
  {
    NormalWindowLevel level(*platform_.application);
    paths = platform_.filePanels->runOpenPanel({"Open MiroVale lesson file", {"mrz"}, homeFolder(), "*.mrz", false});
  }
  if (!paths || paths->empty()) return false;
  return loadXML(paths->front());
}

bool LibraryArea::launchFromXML(const std::string& path) {
  if (_loaded) loadXML(path);
  else _cachedPath = path;
  return true;
}

bool LibraryArea::movieLoaded() {
  _loaded = true;
  if (_cachedPath) {
    loadXML(_cachedPath);
    _cachedPath.reset();
  }
  return true;
}

bool LibraryArea::loadVideo(const std::optional<std::string>& path) {
  return context_.sendXMLToFlash("PlayVideoFile", "FileName", path);
}

bool LibraryArea::clearLesson() {
  LOG_NOT_TESTED();
  // The next plain save asks where to go instead of writing over the last Save-as file.
  _savedFilePath.clear();
  auto folder = tempLocation();
  if (!folder) return false;
  std::string error;
  if (!removeTree(*folder, &error)) LOG_W("Error removing folder:%s (%s)", folder->c_str(), error.c_str());
  return false;
}

}  // namespace mirovale

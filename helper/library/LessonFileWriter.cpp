#include "helper/library/LessonFileWriter.h"

#include "helper/library/LessonArchive.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"

namespace mirovale {

namespace {

// A multiple of 3 bytes, so that the Base64 of the pieces joins into the Base64 of the whole.
constexpr size_t kEncodePiece = size_t{3} << 20;

}  // namespace

bool writeLessonFile(const std::string& path, std::string_view cipherText, const LessonArchive* archive,
                     LessonFileForm form, bool replace, std::string* error) {
  auto file = AtomicFile::create(path, error);
  if (!file) return false;
  file->write(cipherText);
  if (archive || form == LessonFileForm::SaveAs) file->write("\r\n");
  if (archive) {
    bool read = archive->read(kEncodePiece, [&](std::string_view piece) { return file->write(base64::encode(piece)); },
                              error);
    // A read error drops the file; a write error is what commit reports.
    if (!read) return false;
    file->write("\r\n");
  }
  return file->commit(replace ? AtomicFile::Replace::Yes : AtomicFile::Replace::No, error);
}

}  // namespace mirovale

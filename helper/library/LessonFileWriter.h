#pragma once
// Writes a lesson file completely or not at all: the cipher text of the lesson XML on the first
// line and, when the lesson has media, its archive in Base64 on the second, lines joined by CR LF.

#include <string>
#include <string_view>

namespace mirovale {

class LessonArchive;

enum class LessonFileForm {
  // Plain save: the cipher line alone without an archive, else cipher CR LF archive CR LF.
  Save,
  // Save-as: cipher CR LF, then the archive and CR LF when there is one.
  SaveAs,
};

// `replace`: whether a file already at the path may be replaced; without it the write fails
// ("already exists") and the file stays.
bool writeLessonFile(const std::string& path, std::string_view cipherText, const LessonArchive* archive,
                     LessonFileForm form, bool replace, std::string* error);

}  // namespace mirovale

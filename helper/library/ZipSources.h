#pragma once
// libzip sources over storage of our own: a new archive written into an open file (a pack's
// unnamed scratch file, which no kill leaves behind), and an archive read through ArchiveBytes
// (a lesson file's Base64 line, read without a decoded copy).

#include <zip.h>

#include <string>

#include "helper/library/LessonArchive.h"

namespace mirovale {

// A source that libzip writes a new archive into: the file `fd` (the caller's, left open),
// replaced whole. Nothing (with *error) when it cannot be made.
zip_source_t* newArchiveSource(int fd, zip_error_t* error);

// A read-only source over the bytes; a read that fails leaves its reason in *failure, which
// must outlive the source.
zip_source_t* archiveBytesSource(ArchiveBytes& bytes, std::string* failure, zip_error_t* error);

}  // namespace mirovale

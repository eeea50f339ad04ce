// Lesson files from outside: the reader splits them at CR LF and decodes the archive piece while
// reading, which must give what splitting and decoding the whole text gives; its random-access
// view of the archive line, where it offers one and confirms the line sound, must read the same
// bytes; the archive is then unpacked both ways, which must never fail unsafely.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "guard/BlueGuard.h"
#include "helper/library/LessonArchive.h"
#include "helper/library/LessonFileReader.h"
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace {

std::string gMedia;

int memoryFile(const void* data, size_t size) {
  int fd = memfd_create("lesson", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  char folder[] = "/tmp/fuzz-lesson-XXXXXX";
  if (!mkdtemp(folder)) abort();
  gMedia = std::string(folder) + "/Temp";
  std::atexit([] { mirovale::removeTree(mirovale::parentPath(gMedia)); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirovale;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Small and odd chunk sizes put piece ends and CR LF across chunk borders.
  const size_t chunkSize = 1 + (size > 0 ? data[0] % 61 : 0);

  int fd = memoryFile(data, size);
  LessonFileReader reader(fd, chunkSize);
  std::string error;
  auto cipherText = reader.readCipherText(&error);
  auto view = reader.archiveText();
  std::string viewed;
  if (view) {
    // As a load does: unpacked first, from the few ranges libzip reads, then the rest confirmed
    // around them, whether the archive was taken or refused.
    LessonArchive::unpack(*view, gMedia, {64, 1 << 20}, &error);
    view->confirm(&error);
    viewed.resize(static_cast<size_t>(view->size()));
    // Odd offsets and lengths, as libzip asks for them.
    for (size_t at = 0; at < viewed.size();) {
      size_t n = std::min(viewed.size() - at, chunkSize * 7);
      if (!view->read(at, n, reinterpret_cast<std::uint8_t*>(viewed.data() + at), &error)) break;
      at += n;
    }
  }
  std::string archive;
  auto result = reader.readArchive([&](std::string_view bytes) { archive += bytes; return true; }, &error);

  size_t first = text.find("\r\n");
  if (!cipherText || *cipherText != text.substr(0, first)) abort();
  std::string_view second = first == std::string_view::npos ? std::string_view() : text.substr(first + 2);
  second = second.substr(0, second.find("\r\n"));
  if (result != (second.empty() ? LessonFileReader::Archive::Absent : LessonFileReader::Archive::Read)) abort();
  if (archive != base64::decode(second)) abort();
  if (view && view->confirm(&error) && viewed != archive) abort();
  close(fd);

  BlueGuard::decryptString(*cipherText, kBlueGuardPassPhrase);
  // The archive as it stands, and the input itself as an archive.
  for (std::string_view bytes : {std::string_view(archive), text}) {
    if (bytes.empty()) continue;
    int archiveFd = memoryFile(bytes.data(), bytes.size());
    std::string reason;
    LessonArchive::unpack(archiveFd, gMedia, {64, 1 << 20}, &reason);
    close(archiveFd);
  }
  return 0;
}

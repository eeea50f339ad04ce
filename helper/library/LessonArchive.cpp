#include "helper/library/LessonArchive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <set>
#include <vector>

#include "helper/library/MediaPacker.h"
#include "helper/library/ZipEndRecord.h"
#include "helper/library/ZipSources.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"

namespace mirovale {

namespace {

std::string zipError(zip_t* archive) { return zip_strerror(archive); }

std::string zipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

class ZipReader {
 public:
  explicit ZipReader(zip_t* archive) : archive_(archive) {}
  ~ZipReader() {
    if (archive_) zip_discard(archive_);
  }
  zip_t* get() const { return archive_; }

 private:
  zip_t* archive_;
};

// What the check of an archive's entries found.
enum class Check { accepted, pastLimits, refused };

struct Entry {
  zip_uint64_t index;
  std::vector<std::string> components;  // the path below the media folder
  bool folder;
  zip_uint64_t size;
};

// An entry's name as a reason shows it: a long one cut, so that what is wrong with it still shows.
std::string quoted(const char* name) {
  constexpr size_t kShown = 200;
  std::string_view text(name);
  if (text.size() <= kShown) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kShown)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

std::string tooManyEntries(std::int64_t count, const LessonArchiveLimits& limits) {
  return std::to_string(count) + " entries, more than the " + std::to_string(limits.maxEntries) + " allowed";
}

// False (with the reason) when the archive's end record counts more entries than the limits
// allow: refused before libzip reads and checks every entry of the directory.
bool countAllowed(std::uint64_t size, const ArchiveRead& read, const LessonArchiveLimits& limits, std::string* reason) {
  auto count = zipEntryCount(size, read);
  if (!count || *count <= limits.maxEntries) return true;
  *reason = tooManyEntries(static_cast<std::int64_t>(std::min<std::uint64_t>(*count, INT64_MAX)), limits);
  return false;
}

// The entry's path below the media folder; refused (with the reason) for a path that would lead
// outside it, past the limits when it lies deeper than `maxDepth` levels.
Check entryComponents(const char* name, std::uint64_t maxDepth, std::vector<std::string>* components,
                      std::string* reason) {
  if (!*name) {
    *reason = "an entry has no name";
    return Check::refused;
  }
  if (name[0] == '/') {
    *reason = "entry " + quoted(name) + " has an absolute path";
    return Check::refused;
  }
  std::string_view rest(name);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      *reason = "entry " + quoted(name) + " climbs out of the media folder with \"..\"";
      return Check::refused;
    }
    if (component.size() > NAME_MAX) {
      *reason = "entry " + quoted(name) + " has a name that is too long";
      return Check::refused;
    }
    if (components->size() == maxDepth) {
      *reason = "entry " + quoted(name) + " lies deeper than " + std::to_string(maxDepth) + " levels";
      return Check::pastLimits;
    }
    components->emplace_back(component);
  }
  return Check::accepted;
}

// Counts the folders an entry's path makes, each once, with the entries; false (with the reason)
// once the count passes the limit.
bool countFolders(const Entry& entry, std::set<std::string>* folders, std::uint64_t files,
                  const LessonArchiveLimits& limits, std::string* reason) {
  size_t levels = entry.folder ? entry.components.size() : entry.components.size() - 1;
  std::string path;
  for (size_t level = 0; level < levels; ++level) {
    path += entry.components[level] + "/";
    folders->insert(path);
  }
  if (files + folders->size() > limits.maxEntries) {
    *reason = "more than the " + std::to_string(limits.maxEntries) + " files and folders allowed";
    return false;
  }
  return true;
}

// Reads every entry's header and refuses the archive for the first entry that may not be
// unpacked.
Check checkEntries(zip_t* archive, const LessonArchiveLimits& limits, std::vector<Entry>* entries, std::string* reason) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries) {
    *reason = tooManyEntries(count, limits);
    return Check::pastLimits;
  }
  std::uint64_t total = 0;
  std::uint64_t files = 0;
  std::set<std::string> folders;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The name's bytes as stored: a name that is not UTF-8 (a Latin-1 file name packed as it
    // stands) would otherwise be read as code page 437 and unpacked under another name.
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      *reason = "entry " + std::to_string(i) + " is unreadable: " + zipError(archive);
      return Check::refused;
    }
    Entry entry{i, {}, false, 0};
    if (Check path = entryComponents(st.name, limits.maxDepth, &entry.components, reason); path != Check::accepted) {
      return path;
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    mode_t type = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    }
    if (type == S_IFLNK) *reason = "entry " + quoted(st.name) + " is a link";
    else if (type == S_IFCHR || type == S_IFBLK) *reason = "entry " + quoted(st.name) + " is a device";
    else if (type != 0 && type != S_IFREG && type != S_IFDIR) *reason = "entry " + quoted(st.name) + " is a special file";
    if (!reason->empty()) return Check::refused;
    entry.folder = type == S_IFDIR || std::string_view(st.name).ends_with('/');

    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      *reason = "entry " + quoted(st.name) + " is encrypted";
      return Check::refused;
    }
    if (!entry.folder) {
      if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD) ||
          !zip_compression_method_supported(st.comp_method, 0)) {
        *reason = "entry " + quoted(st.name) + " cannot be read";
        return Check::refused;
      }
      if (st.size > limits.maxUnpackedBytes - total) {
        *reason = "entry " + quoted(st.name) + " unpacks to more than the " +
                  std::to_string(limits.maxUnpackedBytes) + " bytes allowed";
        return Check::pastLimits;
      }
      total += st.size;
      entry.size = st.size;
    }
    if (entry.components.empty()) continue;
    if (!entry.folder) ++files;
    if (!countFolders(entry, &folders, files, limits, reason)) return Check::pastLimits;
    entries->push_back(std::move(entry));
  }
  return Check::accepted;
}

// Opens (making it when missing) the folder below `parent`; -1 when something else is there.
int openFolder(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool readAt(int fd, std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  while (length > 0) {
    ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool extractFile(zip_t* archive, const Entry& entry, int folder, const std::string& path,
                 std::vector<char>& buffer, std::string* reason) {
  int out = openat(folder, entry.components.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    *reason = "entry " + quoted(path.c_str()) + " cannot be written: " + describeError(errno);
    return false;
  }
  zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
  if (!file) {
    close(out);
    *reason = "entry " + quoted(path.c_str()) + " cannot be read: " + zipError(archive);
    return false;
  }
  zip_uint64_t written = 0;
  bool ok = true;
  while (ok) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      *reason = "entry " + quoted(path.c_str()) + " is damaged: " + zip_file_strerror(file);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (static_cast<zip_uint64_t>(n) > entry.size - written) {
      // The data may not exceed what the header declared and the limits were checked against.
      *reason = "entry " + quoted(path.c_str()) + " unpacks to more than it declares";
      ok = false;
    } else if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
      *reason = "entry " + quoted(path.c_str()) + " cannot be written: " + describeError(errno);
      ok = false;
    } else {
      written += static_cast<zip_uint64_t>(n);
    }
  }
  if (ok && written != entry.size) {
    *reason = "entry " + quoted(path.c_str()) + " is shorter than it declares";
    ok = false;
  }
  zip_fclose(file);
  if (close(out) != 0 && ok) {
    *reason = "entry " + quoted(path.c_str()) + " cannot be written: " + describeError(errno);
    ok = false;
  }
  return ok;
}

bool extractAll(zip_t* archive, const std::vector<Entry>& entries, int root, std::string* reason) {
  std::vector<char> buffer(1 << 20);
  for (const Entry& entry : entries) {
    std::string path;
    for (const auto& c : entry.components) path += (path.empty() ? "" : "/") + c;
    int folder = dup(root);
    size_t folderLevels = entry.folder ? entry.components.size() : entry.components.size() - 1;
    for (size_t level = 0; level < folderLevels && folder >= 0; ++level) {
      int next = openFolder(folder, entry.components[level]);
      close(folder);
      folder = next;
    }
    if (folder < 0) {
      *reason = "entry " + quoted(path.c_str()) + " clashes with another entry";
      return false;
    }
    bool ok = entry.folder || extractFile(archive, entry, folder, path, buffer, reason);
    close(folder);
    if (!ok) return false;
  }
  return true;
}

// Puts the unpacked folder in place of the media folder in one step where the file system can.
bool swapIn(const std::string& unpacked, const std::string& mediaFolder, std::string* reason) {
  if (renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, mediaFolder.c_str(), RENAME_EXCHANGE) == 0) {
    removeTree(unpacked);  // now the old media
    return true;
  }
  if (errno == ENOENT) {
    if (rename(unpacked.c_str(), mediaFolder.c_str()) == 0) return true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    std::string error;
    if (removeTree(mediaFolder, &error) && rename(unpacked.c_str(), mediaFolder.c_str()) == 0) return true;
  }
  *reason = "the media folder cannot be replaced: " + describeError(errno);
  removeTree(unpacked);
  return false;
}

// The archive `fd` holds, opened for reading from its start on a descriptor of its own; nothing
// (with the reason) when it cannot be read as one.
zip_t* openArchive(int fd, std::string* reason) {
  int copy = dup(fd);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) {
    *reason = describeError(errno);
    if (copy >= 0) close(copy);
    return nullptr;
  }
  int code = 0;
  zip_t* opened = zip_fdopen(copy, ZIP_CHECKCONS | ZIP_RDONLY, &code);
  if (!opened) {
    close(copy);
    *reason = "unreadable archive: " + zipError(code);
  }
  return opened;
}

// Whether an unpack with these limits takes the archive `fd` holds (its directory is read, not
// its data): none when it does, else what keeps it from doing so, with the reason.
LessonArchive::PackFailure readBack(int fd, std::uint64_t size, const LessonArchiveLimits& limits, std::string* reason) {
  if (size > limits.maxArchiveBytes) {
    *reason = LessonArchive::archiveTooLarge(limits);
    return LessonArchive::PackFailure::pastLimits;
  }
  zip_t* opened = openArchive(fd, reason);
  if (!opened) {
    *reason = "the archive made does not read back: " + *reason;
    return LessonArchive::PackFailure::readBack;
  }
  ZipReader archive(opened);
  std::vector<Entry> entries;
  switch (checkEntries(archive.get(), limits, &entries, reason)) {
    case Check::accepted: return LessonArchive::PackFailure::none;
    case Check::pastLimits: return LessonArchive::PackFailure::pastLimits;
    case Check::refused: break;
  }
  *reason = "the archive made does not read back: " + *reason;
  return LessonArchive::PackFailure::readBack;
}

}  // namespace

LessonArchive::~LessonArchive() { close(fd_); }

std::unique_ptr<LessonArchive> LessonArchive::pack(const std::string& folder, const std::string& scratchFolder,
                                                   const LessonArchiveLimits& limits, std::string* error,
                                                   PackFailure* failure) {
  error->clear();
  PackFailure ignored;
  if (!failure) failure = &ignored;
  *failure = PackFailure::none;
  auto fail = [&](PackFailure why, const std::string& reason) {
    *failure = why;
    *error = reason;
    return nullptr;
  };
  int media = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (media < 0 && errno == ENOENT) return nullptr;  // nothing to pack
  if (media < 0) return fail(PackFailure::unreadable, "the media folder cannot be read: " + describeError(errno));
  Descriptor mediaFolder(media);
  // The archive is made in a file without a name, which no end of the process leaves behind.
  std::string reason;
  Descriptor scratch(createUnnamedFile(scratchFolder, &reason));
  if (scratch.get() < 0) return fail(PackFailure::failed, reason);
  zip_error_t zipError;
  zip_error_init(&zipError);
  zip_source_t* source = newArchiveSource(scratch.get(), &zipError);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &zipError) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    reason = zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    return fail(PackFailure::failed, reason);
  }
  zip_error_fini(&zipError);
  MediaPacker packer(archive, mediaFolder.get(), limits);
  if (!packer.add() || zip_get_num_entries(archive, 0) == 0) {
    zip_discard(archive);
    return fail(packer.failure(), packer.reason());
  }
  if (zip_close(archive) != 0) {
    reason = zip_strerror(archive);
    zip_discard(archive);
    // A media file that could not be read then is what the failure was about.
    if (packer.readFailed()) return fail(packer.failure(), packer.reason());
    return fail(PackFailure::failed, reason);
  }
  struct stat st;
  if (fstat(scratch.get(), &st) != 0) return fail(PackFailure::failed, describeError(errno));
  auto packed = std::unique_ptr<LessonArchive>(new LessonArchive(scratch.release(), static_cast<std::uint64_t>(st.st_size)));
  // Files that grew while they were packed: the archive is held to what an unpack accepts.
  if (PackFailure back = readBack(packed->fd_, packed->size(), limits, &reason); back != PackFailure::none) {
    return fail(back, reason);
  }
  return packed;
}

bool LessonArchive::read(size_t pieceSize, const std::function<bool(std::string_view)>& sink,
                         std::string* error) const {
  std::vector<char> buffer(pieceSize);
  off_t offset = 0;
  while (true) {
    size_t filled = 0;
    while (filled < pieceSize) {
      ssize_t n = pread(fd_, buffer.data() + filled, pieceSize - filled, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = describeError(errno);
        return false;
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
      offset += n;
    }
    if (filled > 0 && !sink({buffer.data(), filled})) return true;
    if (filled < pieceSize) return true;
  }
}

namespace {

// The archive's entries checked, then unpacked beside the media folder and swapped in once all
// were read and `confirm` (when given) agrees.
bool unpackOpened(zip_t* opened, const std::string& mediaFolder, const LessonArchiveLimits& limits,
                  ArchiveBytes* confirm, std::string* reason) {
  ZipReader archive(opened);
  std::vector<Entry> entries;
  if (checkEntries(archive.get(), limits, &entries, reason) != Check::accepted) return false;

  std::string pattern = workFilePattern(mediaFolder);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    *reason = "no room to unpack beside the media folder: " + describeError(errno);
    return false;
  }
  std::string unpacked = name.data();
  chmod(unpacked.c_str(), 0755);
  int root = open(unpacked.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = root >= 0 && extractAll(archive.get(), entries, root, reason);
  if (root < 0) *reason = describeError(errno);
  if (root >= 0) close(root);
  if (ok && confirm) ok = confirm->confirm(reason);
  if (!ok) {
    removeTree(unpacked);
    return false;
  }
  return swapIn(unpacked, mediaFolder, reason);
}

}  // namespace

std::string LessonArchive::archiveTooLarge(const LessonArchiveLimits& limits) {
  return "the archive is larger than " + std::to_string(limits.maxArchiveBytes) + " bytes";
}

bool LessonArchive::unpack(int archiveFd, const std::string& mediaFolder, const LessonArchiveLimits& limits,
                           std::string* reason) {
  reason->clear();
  struct stat st;
  auto read = [&](std::uint64_t offset, std::size_t length, std::uint8_t* out) {
    return readAt(archiveFd, offset, length, out);
  };
  if (fstat(archiveFd, &st) == 0 && !countAllowed(static_cast<std::uint64_t>(st.st_size), read, limits, reason)) {
    return false;
  }
  zip_t* opened = openArchive(archiveFd, reason);
  return opened && unpackOpened(opened, mediaFolder, limits, nullptr, reason);
}

bool LessonArchive::unpack(ArchiveBytes& bytes, const std::string& mediaFolder, const LessonArchiveLimits& limits,
                           std::string* reason) {
  reason->clear();
  if (bytes.size() > limits.maxArchiveBytes) {
    *reason = archiveTooLarge(limits);
    return false;
  }
  // What a read of the bytes met, when one failed.
  std::string failure;
  auto read = [&](std::uint64_t offset, std::size_t length, std::uint8_t* out) {
    return bytes.read(offset, length, out, &failure);
  };
  if (!countAllowed(bytes.size(), read, limits, reason)) return false;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = archiveBytesSource(bytes, &failure, &error);
  zip_t* opened = source ? zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error) : nullptr;
  if (!opened) {
    if (source) zip_source_free(source);
    *reason = "unreadable archive: " + (failure.empty() ? std::string(zip_error_strerror(&error)) : failure);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  bool ok = unpackOpened(opened, mediaFolder, limits, &bytes, reason);
  if (!ok && !failure.empty()) *reason = failure;
  return ok;
}

}  // namespace mirovale

#include "helper/library/ZipSources.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mirovale {

namespace {

// Moves a position as libzip asks (ZIP_SOURCE_SEEK, ZIP_SOURCE_SEEK_WRITE).
zip_int64_t seek(zip_uint64_t* position, zip_uint64_t size, void* data, zip_uint64_t length, zip_error_t* error) {
  zip_int64_t to = zip_source_seek_compute_offset(*position, size, data, length, error);
  if (to < 0) return -1;
  *position = static_cast<zip_uint64_t>(to);
  return 0;
}

// The file a new archive is written into.
struct NewArchive {
  int fd;
  zip_uint64_t size = 0;       // bytes written
  zip_uint64_t writeAt = 0;    // where the next write goes
  zip_uint64_t readAt = 0;
  zip_error_t error{};

  zip_int64_t fail(int zipError) {
    zip_error_set(&error, zipError, errno);
    return -1;
  }
};

zip_int64_t newArchive(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* file = static_cast<NewArchive*>(state);
  switch (command) {
    case ZIP_SOURCE_STAT:
      if (file->size == 0) {
        // Nothing written yet: libzip starts a new archive, as for a file that does not exist.
        zip_error_set(&file->error, ZIP_ER_READ, ENOENT);
        return -1;
      } else {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = file->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
    case ZIP_SOURCE_OPEN:
      file->readAt = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t n = std::min<zip_uint64_t>(length, file->size - std::min(file->readAt, file->size));
      ssize_t got;
      do {
        got = pread(file->fd, data, static_cast<size_t>(n), static_cast<off_t>(file->readAt));
      } while (got < 0 && errno == EINTR);
      if (got < 0) return file->fail(ZIP_ER_READ);
      file->readAt += static_cast<zip_uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_SEEK:
      return seek(&file->readAt, file->size, data, length, &file->error);
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(file->readAt);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      file->size = file->writeAt = 0;
      return ftruncate(file->fd, 0) == 0 ? 0 : file->fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_WRITE: {
      auto* bytes = static_cast<const char*>(data);
      zip_uint64_t left = length;
      while (left > 0) {
        ssize_t n = pwrite(file->fd, bytes, static_cast<size_t>(std::min<zip_uint64_t>(left, 1 << 30)),
                           static_cast<off_t>(file->writeAt));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return file->fail(ZIP_ER_WRITE);
        bytes += n;
        left -= static_cast<zip_uint64_t>(n);
        file->writeAt += static_cast<zip_uint64_t>(n);
      }
      file->size = std::max(file->size, file->writeAt);
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE:
      return seek(&file->writeAt, file->size, data, length, &file->error);
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(file->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
      return ftruncate(file->fd, static_cast<off_t>(file->size)) == 0 ? 0 : file->fail(ZIP_ER_WRITE);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&file->error);
      delete file;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// libzip's view of ArchiveBytes: a read-only source that can seek.
struct BytesSource {
  ArchiveBytes& bytes;
  std::string& failure;
  zip_uint64_t position = 0;
  zip_error_t error{};
};

zip_int64_t readBytesSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& s = *static_cast<BytesSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t n = std::min<zip_uint64_t>(length, s.bytes.size() - std::min(s.position, s.bytes.size()));
      if (n > 0 && !s.bytes.read(s.position, static_cast<std::size_t>(n), static_cast<std::uint8_t*>(data), &s.failure)) {
        zip_error_set(&s.error, ZIP_ER_READ, EIO);
        return -1;
      }
      s.position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s.bytes.size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_SEEK:
      return seek(&s.position, s.bytes.size(), data, length, &s.error);
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.position);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* newArchiveSource(int fd, zip_error_t* error) {
  auto* state = new NewArchive{fd};
  zip_source_t* source = zip_source_function_create(newArchive, state, error);
  if (!source) delete state;
  return source;
}

zip_source_t* archiveBytesSource(ArchiveBytes& bytes, std::string* failure, zip_error_t* error) {
  auto* state = new BytesSource{bytes, *failure};
  zip_source_t* source = zip_source_function_create(readBytesSource, state, error);
  if (!source) delete state;
  return source;
}

}  // namespace mirovale

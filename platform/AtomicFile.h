#pragma once
// A file written completely or not at all: the data goes to a temporary file in the target's
// folder, which replaces the target only when every byte is on disk. Until then the target keeps
// its old content (or stays absent); a writer dropped before commit() leaves no trace, and neither
// does a process killed at any moment: the temporary file has no name (O_TMPFILE) until it takes
// the target's place. On a file system without unnamed files, and for the instant between a
// link and the rename over the target, it has a name of ours (isTemporaryFileName) that the next
// write in the folder removes once nobody holds it: every temporary file is locked (flock) by its
// writer for as long as it has a name.

#include <memory>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace mirovale {

class AtomicFile {
 public:
  enum class Replace { Yes, No };
  // Whether commit waits until the bytes are on disk before the file takes the path's place. A
  // file that need not outlive a crash (one in a folder emptied at every start) skips the wait.
  enum class Sync { Yes, No };

  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Opens the temporary file in the path's folder, after removing the temporary files there that
  // writers killed before their commit left; nothing (and *error says why) when it cannot. A link
  // of the user's own at the path is written through (followUserLink), unless `links` refuses
  // it: then the link itself is replaced, never followed. A file replaced keeps its mode, a new
  // one has the mode the file mode creation mask gives.
  static std::unique_ptr<AtomicFile> create(const std::string& path, std::string* error = nullptr,
                                            Links links = Links::follow);

  // Appends data; false after the first failure, which commit() then reports.
  bool write(std::string_view data);
  // Puts the file in place. With Replace::No an existing target is kept and commit fails
  // ("already exists"), and the file never shows under another name. Either way the temporary
  // file is gone afterwards.
  bool commit(Replace replace = Replace::Yes, std::string* error = nullptr, Sync sync = Sync::Yes);

  const std::string& path() const { return path_; }

 private:
  AtomicFile(std::string path, std::string tempPath, int fd)
      : path_(std::move(path)), tempPath_(std::move(tempPath)), fd_(fd) {}
  void discard();
  // Gives the unnamed file a temporary name beside the path (tempPath_); an errno on failure.
  int linkTemporary();
  // Links the unnamed file at `path`, which must not exist; an errno on failure.
  int linkUnnamed(const std::string& path);

  std::string path_;
  // Empty while the file has no name.
  std::string tempPath_;
  int fd_ = -1;
  int errno_ = 0;  // first write failure
};

}  // namespace mirovale

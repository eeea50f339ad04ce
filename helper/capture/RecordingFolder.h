#pragma once
// The private folder that holds one recording's temporary file: "BramtelVC-XXXXXX" in the
// temporary folder ($TMPDIR, else /tmp). The program recording into it holds a lock on it for as
// long as it runs, so a later start tells a folder whose program ended without finishing its
// recording (killed, crashed, a power cut) from one still in use. Main thread.

#include <memory>
#include <string>
#include <vector>

namespace mirovale {

class RecordingFolder {
 public:
  ~RecordingFolder();
  RecordingFolder(const RecordingFolder&) = delete;
  RecordingFolder& operator=(const RecordingFolder&) = delete;

  // A new folder only this user can enter, locked; nothing when it cannot be made (logged).
  static std::unique_ptr<RecordingFolder> create();
  // The folders of this user that no running program holds, each locked until it goes.
  static std::vector<std::unique_ptr<RecordingFolder>> abandoned();

  const std::string& path() const { return path_; }
  // The recording files in the folder.
  std::vector<std::string> recordings() const;

 private:
  RecordingFolder(std::string path, int lock) : path_(std::move(path)), lock_(lock) {}
  std::string path_;
  int lock_;
};

}  // namespace mirovale

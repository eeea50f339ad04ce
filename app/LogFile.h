#pragma once
// Standard error reopened on the program's log file, so that every log line lands there.
// The file is opened without following a link, created readable by the user alone and taken
// only when it is a regular file of this user: in a shared folder such as /tmp nobody else can
// point the log somewhere else or read it.

#include <memory>
#include <string>

namespace mirovale {

class LogFile {
 public:
  // Opens (creating or emptying) the file and puts it in place of standard error. Nothing, with
  // *error, when the file cannot be taken; standard error then stays as it was.
  static std::unique_ptr<LogFile> open(const std::string& path, std::string* error);

  // Ends logging into the file: standard error goes to /dev/null from now on, so code that still
  // writes to it never writes into a closed or reused descriptor. Later calls do nothing.
  void close();
  bool isOpen() const { return open_; }
  const std::string& path() const { return path_; }

 private:
  explicit LogFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
  bool open_ = true;
};

}  // namespace mirovale

#pragma once
// Starting other applications and opening files or URLs with the user's chosen application.

#include <string>
#include <vector>

namespace mirovale {

class Workspace {
 public:
  virtual ~Workspace() = default;

  // Starts an application named by a full path (a program, or an application bundle X.app whose
  // Contents/MacOS program runs) or by a name without "/" (a desktop application, else a program
  // on PATH), with these arguments; a relative path is refused. Nobody waits for it. Answers
  // whether it was started; *error says why not.
  virtual bool launchApplication(const std::string& application, const std::vector<std::string>& arguments,
                                 std::string* error) = 0;
  // Opens a file or a URL in the application the user chose for it; false, with *error, when no
  // application takes it.
  virtual bool openFile(const std::string& path, std::string* error) = 0;
  virtual bool openURL(const std::string& url, std::string* error) = 0;
};

}  // namespace mirovale

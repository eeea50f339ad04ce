#pragma once
// The main program run as a child process: its standard input a pipe the test writes, its
// standard output and error files the test reads.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirovale::test {

// The main program, and the keyboard program, in the build's bundle.
std::string programPath();
std::string keyboardProgramPath();

class RunningProgram {
 public:
  using Environment = std::map<std::string, std::optional<std::string>>;
  // What the environment given is laid on: this process's environment, or none at all.
  enum class Base { inherited, empty };
  // Where standard output goes: a file that output() reads, or a pipe that nobody reads until
  // closeOutput() closes it (output() is then empty).
  enum class Output { file, pipe };

  // `environment`: variables to set, or to unset (nothing), on top of the base. `program`: the
  // main program unless another is named.
  // The main program's environment on a test's own desktop: its display and sound server (when
  // given), its per-user folders and temporary files in `folder`, no zenity on the search path
  // (so panels and alerts are the scripted ones), and no leak report for the dispatcher, which
  // lives as long as the process.
  static Environment onDesktop(const std::string& folder, const std::string& display,
                               const std::optional<std::string>& pulseServer = std::nullopt) {
    Environment environment = {{"DISPLAY", display},           {"XDG_CONFIG_HOME", folder + "/config"},
                               {"HOME", folder},               {"TMPDIR", folder},
                               {"PATH", folder + "/bin"},      {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (pulseServer) environment["PULSE_SERVER"] = *pulseServer;
    return environment;
  }

  RunningProgram(const std::vector<std::string>& arguments, const Environment& environment, const std::string& folder,
                 Base base = Base::inherited, const std::string& program = programPath(), Output output = Output::file);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Writes all of the text; a program that has ended takes nothing.
  void write(const std::string& text);
  void closeInput();
  // With Output::pipe: the reading end goes, so the program's next write to it fails.
  void closeOutput();
  // The exit status (128 + the signal when a signal ended it); nothing when it has not ended
  // within the time (it is then killed).
  std::optional<int> wait(double seconds);
  // Waits until standard output holds the text; false when it does not within the time.
  bool waitForOutput(const std::string& text, double seconds) const;
  // Waits until the log holds the text; false when it does not within the time.
  bool waitForLog(const std::string& text, double seconds) const;
  std::string output() const;
  // The size of standard output so far, without reading it.
  std::size_t outputSize() const;
  // The file standard output goes to (Output::file), for reading a part of a long output.
  const std::string& outputPath() const { return outputPath_; }
  std::string errors() const;
  // The program's log file, which takes the place of standard error (MIROVALE_LOG_FILE: a file
  // of the test's folder unless the environment given names one).
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string outputPath_;
  std::string errorPath_;
  std::string logPath_;
  std::optional<int> status_;
};

}  // namespace mirovale::test

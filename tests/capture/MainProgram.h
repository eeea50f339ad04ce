#pragma once
// The main program run as a child process and played over its movie line protocol: lines are
// written to its standard input as the test goes; its replies are read back as movie events.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimMovieView.h"

namespace mirovale::test {

class MainProgram {
 public:
  // Starts the program with only these environment variables (NAME=value).
  explicit MainProgram(const std::vector<std::string>& environment, const std::string& folder);
  ~MainProgram();
  MainProgram(const MainProgram&) = delete;
  MainProgram& operator=(const MainProgram&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Writes the lines at once, each ended by a line break.
  void send(const std::string& lines);
  // The movie events sent so far.
  std::vector<SimMovieView::Event> events() const;
  // Waits until an event of that name has been sent `count` times; answers the last one.
  std::optional<SimMovieView::Event> waitForEvent(const std::string& name, int count = 1, double seconds = 30);
  // Standard error, then the log file that took its place.
  std::string errorOutput() const;
  // Ends the input and waits for the program; answers its exit status (-1 when it was killed).
  int finish(double seconds = 30);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string output_;
  std::string errors_;
  std::string log_;
};

}  // namespace mirovale::test

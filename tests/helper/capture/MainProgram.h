#pragma once
// The main program played over its movie line protocol: lines are written to its standard input
// as the test goes; its replies are read back as movie events.

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimMovieView.h"
#include "support/RunningProgram.h"

namespace mirovale::test {

class MainProgram : public RunningProgram {
 public:
  // Starts the program with only these environment variables.
  MainProgram(const Environment& environment, const std::string& folder);

  // Writes the lines at once, each ended by a line break.
  void send(const std::string& lines) { write(lines + "\n"); }
  // The movie events sent so far.
  std::vector<SimMovieView::Event> events() const;
  // Waits until an event of that name has been sent `count` times; answers the last one.
  std::optional<SimMovieView::Event> waitForEvent(const std::string& name, int count = 1, double seconds = 30) const;
  // Standard error, then the log file that took its place.
  std::string errorOutput() const { return errors() + log(); }
  // Ends the input and waits for the program; answers its exit status as `wait`
  // does, -1 when it did not end within the time and was killed.
  int finish(double seconds = 30);
};

}  // namespace mirovale::test

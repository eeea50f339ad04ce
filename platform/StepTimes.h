#pragma once
// Times the steps of one piece of work on the run loop's clock and logs each at D with what it
// took, so a slow piece of work shows in the log where it waited. One thread at a time.

#include <string>

namespace mirovale {

class RunLoop;

class StepTimes {
 public:
  // `work` begins each line ("Recording start"); `clock` gives the times and outlives this.
  StepTimes(const RunLoop& clock, std::string work);
  // Logs "<work>: <step> took <seconds> s" for the time since the last step (or the start), and
  // answers those seconds.
  double done(const char* step);

 private:
  const RunLoop& clock_;
  std::string work_;
  double last_;
};

}  // namespace mirovale

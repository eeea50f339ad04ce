#pragma once
// Times the steps of one piece of work on the steady clock and logs each at D with what it took,
// so a slow piece of work shows in the log where it waited. One thread at a time.

#include <chrono>
#include <string>

namespace mirovale {

class StepTimes {
 public:
  // `work` begins each line ("Recording start").
  explicit StepTimes(std::string work);
  // Logs "<work>: <step> took <seconds> s" for the time since the last step (or the start).
  void done(const char* step);

 private:
  std::string work_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace mirovale

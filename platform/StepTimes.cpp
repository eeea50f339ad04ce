/*
 * Measures each step as the clock's time since the previous done call (or since construction, for
 * the first step) and logs it.
 */
#include "platform/StepTimes.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace mirovale {

StepTimes::StepTimes(const RunLoop& clock, std::string work) : clock_(clock), work_(std::move(work)), last_(clock.now()) {}

double StepTimes::done(const char* step) {
  double now = clock_.now();
  double seconds = now - last_;
  LOG_D("%s: %s took %.3f s", work_.c_str(), step, seconds);
  last_ = now;
  return seconds;
}

}  // namespace mirovale

#include "platform/StepTimes.h"

#include "platform/Log.h"

namespace mirovale {

StepTimes::StepTimes(std::string work) : work_(std::move(work)), last_(std::chrono::steady_clock::now()) {}

void StepTimes::done(const char* step) {
  auto now = std::chrono::steady_clock::now();
  LOG_D("%s: %s took %.3f s", work_.c_str(), step, std::chrono::duration<double>(now - last_).count());
  last_ = now;
}

}  // namespace mirovale

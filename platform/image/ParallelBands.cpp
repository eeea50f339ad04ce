#include "platform/image/ParallelBands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "platform/image/ImageStop.h"

namespace mirovale {

namespace {

// Bands at most: more than the processors only adds threads that wait for one.
constexpr int kMaxBands = 8;

}  // namespace

int bandCount(int rows, int leastRows) {
  int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int worth = leastRows > 0 ? rows / leastRows : 1;
  return std::clamp(std::min(processors, worth), 1, kMaxBands);
}

void forEachBand(int count, const std::function<void(int band)>& work) {
  std::vector<std::thread> threads;
  std::vector<int> leftOver;
  // A band is stopped as its caller's work is.
  const codec::StopCheck* stop = codec::currentStopCheck();
  for (int band = 1; band < count; ++band) {
    try {
      threads.emplace_back([&work, band, stop] {
        setCurrentThreadName("img:band");
        codec::StopScopeOf scope(stop);
        work(band);
      });
    } catch (const std::system_error&) {
      leftOver.push_back(band);
    }
  }
  if (count > 0) work(0);
  for (int band : leftOver) work(band);
  for (auto& thread : threads) thread.join();
}

}  // namespace mirovale

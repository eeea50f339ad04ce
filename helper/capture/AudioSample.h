#pragma once
// One captured sound buffer: signed 16-bit little-endian PCM frames, with its times.

#include <cstdint>
#include <vector>

namespace mirovale {

class AudioSample {
 public:
  // `time`: seconds from the sampler's start time to the moment the sample was queued.
  // `captureTime`: seconds since the reference date, on the platform clock, at which the
  // buffer's first frame was captured; the encoder places the sound by it.
  AudioSample(double time, std::vector<std::uint8_t> payload, double captureTime)
      : _payload(std::move(payload)), _time(time), captureTime_(captureTime) {}
  AudioSample() = delete;

  const std::vector<std::uint8_t>& payload() const { return _payload; }
  double time() const { return _time; }
  double captureTime() const { return captureTime_; }

 private:
  std::vector<std::uint8_t> _payload;
  double _time;
  double captureTime_;
};

}  // namespace mirovale

#pragma once
// One captured sound buffer: signed 16-bit little-endian PCM frames, with its capture time.

#include <cstdint>
#include <vector>

namespace mirovale {

class AudioSample {
 public:
  // `captureTime`: seconds since the reference date, on the platform clock, at which the
  // buffer's first frame was captured; the encoder places the sound by it.
  AudioSample(std::vector<std::uint8_t> payload, double captureTime)
      : _payload(std::move(payload)), captureTime_(captureTime) {}
  AudioSample() = delete;

  const std::vector<std::uint8_t>& payload() const { return _payload; }
  double captureTime() const { return captureTime_; }

 private:
  std::vector<std::uint8_t> _payload;
  double captureTime_;
};

}  // namespace mirovale

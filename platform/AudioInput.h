#pragma once
// Sound input: the system's default input device, opened to deliver signed 16-bit little-endian
// PCM at a given rate and channel count, one device buffer at a time, on the device's own input
// thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mirovale {

struct AudioFormat {
  std::uint32_t sampleRate = 44100;
  std::uint32_t channels = 1;
  std::uint32_t bitsPerChannel = 16;
  std::uint32_t bytesPerFrame() const { return bitsPerChannel / 8 * channels; }
};

// The step of opening the default input that failed, with the status the service gave.
struct AudioInputError {
  enum Step { kNoService, kNoDefaultDevice, kStreamFormat, kBufferSize, kInitialize } step = kNoService;
  int status = 0;
  std::string detail;
};

class AudioInputDevice {
 public:
  // Called once per device buffer on the input thread, one call at a time: `frames` are ready and
  // the callee fetches them with render() inside the call.
  using InputProc = std::function<void(std::uint32_t frames)>;

  virtual ~AudioInputDevice() = default;
  // The delivered format and the device's buffer size in frames.
  virtual AudioFormat format() const = 0;
  virtual std::uint32_t bufferFrameSize() const = 0;
  // Set before start(); main thread.
  virtual void setInputCallback(InputProc proc) = 0;
  // Copies the buffer being delivered into `data` (at most `bytes`): 0, or the status of a failed
  // read; *written says how much was copied. Input thread, inside the callback only.
  virtual int render(std::uint8_t* data, std::size_t bytes, std::size_t* written) = 0;
  // Seconds of sound captured after the buffer being delivered and still waiting in the device
  // (a buffer delivered late, after a stall, has more behind it): its last frame was captured
  // that long before the callback. Input thread, inside the callback only.
  virtual double waitingSeconds() const = 0;
  // Starts and stops delivery: 0 or a status. stop() first delivers the sound captured up to the
  // moment it was called, waiting a bounded time for the device to hand it over, and returns only
  // when no callback runs any more. Main thread.
  virtual int start() = 0;
  virtual int stop() = 0;
  // What a status start or stop answered means, in words a person can act on.
  virtual std::string statusText(int status) const = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The default input device, not yet delivering; nothing, with the failed step, when there is
  // none or it refuses the format. A backing whose service may come and go (a sound server) only
  // reaches it at each start of the device.
  virtual std::unique_ptr<AudioInputDevice> openDefaultInput(const AudioFormat& format, AudioInputError* error) = 0;
};

}  // namespace mirovale

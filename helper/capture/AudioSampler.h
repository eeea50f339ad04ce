#pragma once
// The audio sampler: captures the default input device and queues a copy of each buffer it
// delivers as an AudioSample, for the recorder to hand to the encoder.
//
// Threads: the input callback runs on the device's input thread; getLastSample on the display
// link's thread; everything else on the main thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/capture/AudioSample.h"
#include "platform/AudioInput.h"

namespace mirovale {

class RunLoop;

// The render buffers: one per channel.
struct AudioBufferList {
  struct Buffer {
    std::uint32_t numberChannels = 1;
    std::vector<std::uint8_t> data;
  };
  std::vector<Buffer> buffers;
};

class AudioSampler {
 public:
  // The queue's bound: at 44100 Hz and 1024-frame buffers about 23 s of sound. Raising it keeps
  // more sound when ticks stop taking samples, at the cost of memory; lowering it drops sound
  // sooner when the encoder falls behind.
  static constexpr std::size_t kMaxQueuedSamples = 1000;

  // Nothing, after an E line, when the input device cannot be set up; *reason (when given) says
  // why. `clock` gives the times.
  static std::unique_ptr<AudioSampler> create(AudioInput& input, const RunLoop& clock, std::uint32_t sampleRate,
                                              std::uint32_t bitsPerChannel, std::string* reason = nullptr);
  // Starts capturing: false, after an E line with the reason, when the device does not start
  // (the recording then goes on without sound).
  AudioSampler() = delete;
  ~AudioSampler();
  AudioSampler(const AudioSampler&) = delete;
  AudioSampler& operator=(const AudioSampler&) = delete;

  // Opens and prepares the device; the error text, or nothing on success.
  std::optional<std::string> createAudioUnit();
  static std::unique_ptr<AudioBufferList> allocateAudioBufferList(std::uint32_t numChannels, std::uint32_t size);
  static void destroyAudioBufferList(std::unique_ptr<AudioBufferList> list);

  // A new start empties the queue, so a recording holds only its own sound.
  bool start();
  void stop();
  // The oldest queued sample, or nothing. Any thread.
  std::shared_ptr<AudioSample> getLastSample();
  std::size_t queuedSamples() const;

  // The device's input callback. Input thread.
  friend void AudioInputProc(AudioSampler* sampler, std::uint32_t frames);

 private:
  AudioSampler(AudioInput& input, const RunLoop& clock, std::uint32_t sampleRate, std::uint32_t bitsPerChannel);

  AudioInput& input_;
  const RunLoop& clock_;
  std::unique_ptr<AudioInputDevice> _audioUnit;
  AudioFormat _audioDeviceFormat;
  std::uint32_t _audioChannels = 1;
  std::uint32_t _audioSamples = 0;
  AudioFormat _actualOutputFormat;
  std::unique_ptr<AudioBufferList> _audioBuffer;  // input thread only, once made
  std::uint32_t _sampleRate;
  std::uint32_t _bitsPerChannel;
  mutable std::mutex _sampleArrayMutex;
  std::deque<std::shared_ptr<AudioSample>> _sampleArray;  // newest at the front
};

void AudioInputProc(AudioSampler* sampler, std::uint32_t frames);

}  // namespace mirovale

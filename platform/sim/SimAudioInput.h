#pragma once
// Sound input without a sound server: a tone generator whose buffers the test delivers by hand
// (deliver() runs the callback on the calling thread, standing in for the input thread), or no
// device at all. Failures can be injected at each step.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/AudioInput.h"

namespace mirovale {

class SimAudioDevice;

class SimAudioInput : public AudioInput {
 public:
  // A tone generator of that frequency; frequency 0 gives a device that is missing.
  explicit SimAudioInput(double frequency = 440.0, std::uint32_t bufferFrames = 512);
  ~SimAudioInput() override;
  static std::unique_ptr<SimAudioInput> noDevice() { return std::make_unique<SimAudioInput>(0.0); }

  std::unique_ptr<AudioInputDevice> openDefaultInput(const AudioFormat& format, AudioInputError* error) override;

  // The next open fails at that step with that status.
  void failOpen(AudioInputError::Step step, int status);
  // The last device opened that still exists, or null.
  SimAudioDevice* device() const;

  struct Shared;

 private:
  double frequency_;
  std::uint32_t bufferFrames_;
  std::optional<AudioInputError> failOpen_;
  std::shared_ptr<Shared> shared_;
};

class SimAudioDevice : public AudioInputDevice {
 public:
  SimAudioDevice(const AudioFormat& format, double frequency, std::uint32_t bufferFrames,
                 std::shared_ptr<SimAudioInput::Shared> shared);
  ~SimAudioDevice() override;

  AudioFormat format() const override { return format_; }
  std::uint32_t bufferFrameSize() const override { return bufferFrames_; }
  void setInputCallback(InputProc proc) override { proc_ = std::move(proc); }
  int render(std::uint8_t* data, std::size_t bytes, std::size_t* written) override;
  double waitingSeconds() const override { return waitingSeconds_; }
  int start() override;
  int stop() override;
  std::string statusText(int status) const override { return "simulated failure " + std::to_string(status); }

  // While started: runs the callback `count` times on the calling thread, one tone buffer each.
  // Answers how many buffers were delivered.
  int deliver(int count = 1);
  bool running() const;
  // The next start or stop answers the status; the next `count` renders fail with `status`.
  void failStart(int status) { failStart_ = status; }
  void failStop(int status) { failStop_ = status; }
  void failRender(int status, int count = 1) { renderStatus_ = status; renderFailures_ = count; }
  // The next start runs `slowStart` before it answers, standing in for a device that takes a
  // while to start: the test passes the time in it (on a virtual clock, or by waiting).
  void whileStarting(std::function<void()> slowStart) { slowStart_ = std::move(slowStart); }
  // The sound said to wait behind each buffer delivered from now on.
  void setWaitingSeconds(double seconds) { waitingSeconds_ = seconds; }

 private:
  AudioFormat format_;
  double frequency_;
  std::uint32_t bufferFrames_;
  std::shared_ptr<SimAudioInput::Shared> shared_;
  InputProc proc_;
  mutable std::mutex mutex_;  // serialises deliveries with start and stop, as an input thread would
  bool running_ = false;
  std::function<void()> slowStart_;
  int failStart_ = 0;
  int failStop_ = 0;
  int renderStatus_ = 0;
  int renderFailures_ = 0;
  double waitingSeconds_ = 0;
  double phase_ = 0;
};

}  // namespace mirovale

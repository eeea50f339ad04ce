#include "platform/sim/SimAudioInput.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace mirovale {

struct SimAudioInput::Shared {
  std::mutex mutex;
  SimAudioDevice* device = nullptr;
};

SimAudioInput::SimAudioInput(double frequency, std::uint32_t bufferFrames)
    : frequency_(frequency), bufferFrames_(bufferFrames), shared_(std::make_shared<Shared>()) {}

SimAudioInput::~SimAudioInput() = default;

// The injected error waits for the next openDefaultInput, which reports it once.
void SimAudioInput::failOpen(AudioInputError::Step step, int status) { failOpen_ = AudioInputError{step, status, "injected"}; }

SimAudioDevice* SimAudioInput::device() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->device;
}

std::unique_ptr<AudioInputDevice> SimAudioInput::openDefaultInput(const AudioFormat& format, AudioInputError* error) {
  // An injected failure is checked first and cleared, so only one open fails, and it wins even
  // over a missing device or a bad format.
  if (failOpen_) {
    if (error) *error = *failOpen_;
    failOpen_.reset();
    return nullptr;
  }
  // A frequency of zero or below stands for no device at all, as noDevice() makes.
  if (frequency_ <= 0) {
    if (error) *error = {AudioInputError::kNoDefaultDevice, 0, "no input device"};
    return nullptr;
  }
  if (format.bitsPerChannel != 16 || format.channels == 0) {
    if (error) *error = {AudioInputError::kStreamFormat, -1, "only signed 16-bit samples"};
    return nullptr;
  }
  // The new device registers itself in the shared block in its constructor, replacing any earlier
  // device as the one device() reports.
  return std::make_unique<SimAudioDevice>(format, frequency_, bufferFrames_, shared_);
}

SimAudioDevice::SimAudioDevice(const AudioFormat& format, double frequency, std::uint32_t bufferFrames,
                               std::shared_ptr<SimAudioInput::Shared> shared)
    : format_(format), frequency_(frequency), bufferFrames_(bufferFrames), shared_(std::move(shared)) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->device = this;
}

SimAudioDevice::~SimAudioDevice() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Clears the slot only if no newer device has taken it, so destroying an older device leaves the
  // newer one reported.
  if (shared_->device == this) shared_->device = nullptr;
}

int SimAudioDevice::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The hook is taken out before it runs, so it runs once. It runs under the device lock, so a
  // deliver() on another thread waits for it.
  if (auto slowStart = std::exchange(slowStart_, nullptr)) slowStart();
  // A nonzero injected status is answered and cleared, and running_ stays false.
  if (int status = std::exchange(failStart_, 0)) return status;
  running_ = true;
  return 0;
}

int SimAudioDevice::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stop always clears running_, even when it answers an injected status.
  running_ = false;
  return std::exchange(failStop_, 0);
}

bool SimAudioDevice::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

int SimAudioDevice::deliver(int count) {
  int delivered = 0;
  for (int i = 0; i < count; ++i) {
    // The lock is taken per buffer with the callback inside it, so a stop() on another thread can
    // end the run between buffers.
    std::lock_guard<std::mutex> lock(mutex_);
    // Stops early when the device is stopped or has no callback, so the answer can be less than
    // count.
    if (!running_ || !proc_) break;
    proc_(bufferFrames_);
    ++delivered;
  }
  return delivered;
}

int SimAudioDevice::render(std::uint8_t* data, std::size_t bytes, std::size_t* written) {
  *written = 0;
  // Injected failures are counted down, one per call, and nothing is written.
  if (renderFailures_ > 0) {
    --renderFailures_;
    return renderStatus_;
  }
  std::size_t frameBytes = format_.bytesPerFrame();
  // Writes at most one buffer: with 4-byte frames, 1000 bytes give min(512, 250) = 250 frames, and
  // *written is 1000.
  std::size_t frames = std::min<std::size_t>(bufferFrames_, bytes / frameBytes);
  // The phase step per frame in radians: at 440 Hz and a 44100 Hz sample rate it is about 0.0627.
  const double step = 2 * std::numbers::pi * frequency_ / format_.sampleRate;
  for (std::size_t f = 0; f < frames; ++f) {
    auto value = static_cast<std::int16_t>(std::lround(std::sin(phase_) * 8000));
    // The phase is wrapped into [0, 2π) and kept between calls, so successive buffers continue one
    // tone.
    phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
    for (std::uint32_t c = 0; c < format_.channels; ++c) {
      // Every channel gets the same sample as two little-endian bytes, low byte first, at its
      // 2-byte slot in the frame.
      std::uint8_t* out = data + f * frameBytes + c * 2;
      out[0] = static_cast<std::uint8_t>(value & 0xff);
      out[1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
    }
  }
  *written = frames * frameBytes;
  return 0;
}

}  // namespace mirovale

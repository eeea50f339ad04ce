#include "platform/linux/PulseAudioInput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/Thread.h"

namespace mirovale {

namespace {

// Device buffers a second: 20 ms each, the fragment the stream asks the server for, so that an
// ordinary microphone delivers evenly. Smaller buffers mean more callbacks (and so more write
// threads and log lines); larger ones mean coarser sound times and burstier delivery.
constexpr std::uint32_t kBuffersPerSecond = 50;
// How long a stop waits for the server to hand over the sound captured up to the stop. Sources
// that deliver in blocks (2 s for some) need nearly a block; a stop of a source that delivers
// nothing any more waits this long for nothing.
constexpr double kStopDrainSeconds = 2.5;

std::uint32_t bufferFrames(const AudioFormat& format) { return std::max<std::uint32_t>(format.sampleRate / kBuffersPerSecond, 1); }

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

pa_simple* openRecordStream(const AudioFormat& format, int* error) {
  pa_sample_spec sampleFormat{};
  sampleFormat.format = PA_SAMPLE_S16LE;
  sampleFormat.rate = format.sampleRate;
  sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // Fragments of one device buffer, so each read returns as soon as a buffer is captured.
  attr.fragsize = bufferFrames(format) * format.bytesPerFrame();
  return pa_simple_new(nullptr, "MiroVale", PA_STREAM_RECORD, nullptr, "Recording", &sampleFormat, nullptr, &attr, error);
}

class PulseAudioDevice : public AudioInputDevice {
 public:
  explicit PulseAudioDevice(const AudioFormat& format)
      : format_(format), frames_(bufferFrames(format)), buffer_(frames_ * format.bytesPerFrame()) {}
  ~PulseAudioDevice() override { stop(); }

  AudioFormat format() const override { return format_; }
  std::uint32_t bufferFrameSize() const override { return frames_; }
  void setInputCallback(InputProc proc) override { proc_ = std::move(proc); }

  int render(std::uint8_t* data, std::size_t bytes, std::size_t* written) override {
    *written = 0;
    if (readStatus_ != 0) return readStatus_;
    std::size_t n = std::min(bytes, buffer_.size());
    std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n), data);
    *written = n;
    return 0;
  }

  double waitingSeconds() const override { return waitingSeconds_; }

  int start() override {
    if (reader_.joinable()) return 0;
    int error = 0;
    stream_ = openRecordStream(format_, &error);
    if (!stream_) {
      LOG_W("PulseAudio: %s", pa_strerror(error));
      return error ? error : -1;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = false;
      drainUntil_.reset();
      drained_ = false;
      readerEnded_ = false;
    }
    reader_ = std::thread([this] { readLoop(); });
    return 0;
  }

  int stop() override {
    if (!reader_.joinable()) return 0;
    {
      // The sound captured up to now is still read out of the server, for a while at most.
      std::unique_lock<std::mutex> lock(mutex_);
      drainUntil_ = monotonicSeconds();
      if (!drained_ && !readerEnded_) {
        changed_.wait_for(lock, std::chrono::duration<double>(kStopDrainSeconds), [&] { return drained_ || readerEnded_; });
      }
      if (!drained_ && !readerEnded_) LOG_W("PulseAudio: the sound up to the stop did not come within %.1f s", kStopDrainSeconds);
      stopping_ = true;
    }
    // The reader returns from its read within one buffer's time.
    reader_.join();
    pa_simple_free(stream_);
    stream_ = nullptr;
    return 0;
  }

 private:
  void readLoop() {
    setCurrentThreadName("rec:audio");
    while (!isStopping()) {
      int error = 0;
      readStatus_ = pa_simple_read(stream_, buffer_.data(), buffer_.size(), &error) < 0 ? (error ? error : -1) : 0;
      if (isStopping()) break;
      double readAt = monotonicSeconds();
      // What the server holds for the stream behind this buffer: after a stall that is the sound
      // captured meanwhile, so the buffer's capture time is told apart from the time it is read.
      pa_usec_t latency = readStatus_ == 0 ? pa_simple_get_latency(stream_, &error) : 0;
      waitingSeconds_ = latency == static_cast<pa_usec_t>(-1) ? 0 : static_cast<double>(latency) / 1e6;
      if (proc_) proc_(frames_);
      // A failed read means the connection is gone for good: this stream delivers no more.
      if (readStatus_ != 0) {
        LOG_W("PulseAudio: %s", pa_strerror(readStatus_));
        break;
      }
      // The buffer's last frame was captured `waitingSeconds_` before it was read.
      std::lock_guard<std::mutex> lock(mutex_);
      if (drainUntil_ && readAt - waitingSeconds_ >= *drainUntil_) {
        drained_ = true;
        changed_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    readerEnded_ = true;
    changed_.notify_all();
  }

  bool isStopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_ || drained_;
  }

  AudioFormat format_;
  std::uint32_t frames_;
  std::vector<std::uint8_t> buffer_;  // reader thread only
  int readStatus_ = 0;                // reader thread only
  double waitingSeconds_ = 0;         // reader thread only
  InputProc proc_;
  pa_simple* stream_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_.
  bool stopping_ = false;
  std::optional<double> drainUntil_;  // monotonic seconds of the stop
  bool drained_ = false;
  bool readerEnded_ = false;
};

}  // namespace

std::unique_ptr<PulseAudioInput> PulseAudioInput::create(std::string* reason) {
  // A short-lived stream tells whether a server with a default source answers.
  int error = 0;
  pa_simple* probe = openRecordStream(AudioFormat{}, &error);
  if (!probe) {
    if (reason) *reason = std::string("PulseAudio: ") + pa_strerror(error);
    return nullptr;
  }
  pa_simple_free(probe);
  return std::unique_ptr<PulseAudioInput>(new PulseAudioInput());
}

std::unique_ptr<AudioInputDevice> PulseAudioInput::openDefaultInput(const AudioFormat& format, AudioInputError* error) {
  if (format.bitsPerChannel != 16 || format.channels == 0 || format.channels > 32 || format.sampleRate == 0) {
    if (error) *error = {AudioInputError::kStreamFormat, -1, "only signed 16-bit samples"};
    return nullptr;
  }
  int status = 0;
  pa_simple* probe = openRecordStream(format, &status);
  if (!probe) {
    if (error) *error = {AudioInputError::kNoDefaultDevice, status ? status : -1, pa_strerror(status)};
    return nullptr;
  }
  pa_simple_free(probe);
  return std::make_unique<PulseAudioDevice>(format);
}

}  // namespace mirovale

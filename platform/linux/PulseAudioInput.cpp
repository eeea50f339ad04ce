#include "platform/linux/PulseAudioInput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/Thread.h"

namespace mirovale {

namespace {

// Frames per device buffer: about 23 ms at 44100 Hz. Smaller buffers mean more callbacks (and
// so more write threads and log lines); larger ones mean coarser sound times and more sound
// still in flight when a recording stops.
constexpr std::uint32_t kBufferFrames = 1024;

pa_simple* openRecordStream(const AudioFormat& format, int* error) {
  pa_sample_spec sampleFormat{};
  sampleFormat.format = PA_SAMPLE_S16LE;
  sampleFormat.rate = format.sampleRate;
  sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // Fragments of one device buffer, so each read returns as soon as a buffer is captured.
  attr.fragsize = kBufferFrames * format.bytesPerFrame();
  return pa_simple_new(nullptr, "MiroVale", PA_STREAM_RECORD, nullptr, "Recording", &sampleFormat, nullptr, &attr, error);
}

class PulseAudioDevice : public AudioInputDevice {
 public:
  explicit PulseAudioDevice(const AudioFormat& format) : format_(format), buffer_(kBufferFrames * format.bytesPerFrame()) {}
  ~PulseAudioDevice() override { stop(); }

  AudioFormat format() const override { return format_; }
  std::uint32_t bufferFrameSize() const override { return kBufferFrames; }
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
    stopping_ = false;
    reader_ = std::thread([this] { readLoop(); });
    return 0;
  }

  int stop() override {
    if (!reader_.joinable()) return 0;
    stopping_ = true;
    // The reader returns from its read within one buffer's time.
    reader_.join();
    pa_simple_free(stream_);
    stream_ = nullptr;
    return 0;
  }

 private:
  void readLoop() {
    setCurrentThreadName("rec:audio");
    while (!stopping_) {
      int error = 0;
      readStatus_ = pa_simple_read(stream_, buffer_.data(), buffer_.size(), &error) < 0 ? (error ? error : -1) : 0;
      if (stopping_) break;
      // What the server holds for the stream behind this buffer: after a stall that is the sound
      // captured meanwhile, so the buffer's capture time is told apart from the time it is read.
      pa_usec_t latency = readStatus_ == 0 ? pa_simple_get_latency(stream_, &error) : 0;
      waitingSeconds_ = latency == static_cast<pa_usec_t>(-1) ? 0 : static_cast<double>(latency) / 1e6;
      if (proc_) proc_(kBufferFrames);
      // A failed read means the connection is gone for good: this stream delivers no more.
      if (readStatus_ != 0) {
        LOG_W("PulseAudio: %s", pa_strerror(readStatus_));
        break;
      }
    }
  }

  AudioFormat format_;
  std::vector<std::uint8_t> buffer_;  // reader thread only
  int readStatus_ = 0;                // reader thread only
  double waitingSeconds_ = 0;         // reader thread only
  InputProc proc_;
  pa_simple* stream_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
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

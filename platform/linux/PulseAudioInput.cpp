#include "platform/linux/PulseAudioInput.h"

#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/linux/Spawn.h"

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
// How long opening the stream waits for the server: one that has stopped answering must not hold
// the program (or a recording's start) for ever.
constexpr double kOpenSeconds = 5.0;

std::uint32_t bufferFrames(const AudioFormat& format) { return std::max<std::uint32_t>(format.sampleRate / kBuffersPerSecond, 1); }

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A record stream on the default source, run by a main loop thread of its own. Every wait on the
// server is bounded: a server that stops answering ends the wait, never the program. Callbacks
// run on the loop's thread with the loop's lock held; `onReadable` is called there when the
// server has handed sound over, to be taken with takeAll() from the stream it is given. The loop
// thread uses only the stream its callbacks are given, never the members this thread sets.
class RecordStream {
 public:
  using ReadableProc = std::function<void(pa_stream*)>;
  using TimingProc = std::function<void(pa_stream*)>;

  ~RecordStream() { close(); }

  // 0, or a PulseAudio status (PA_ERR_TIMEOUT when the server did not answer in time).
  int open(const AudioFormat& format, ReadableProc onReadable) {
    onReadable_ = std::move(onReadable);
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return PA_ERR_INTERNAL;
    pa_threaded_mainloop_set_name(loop_, "rec:audio");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "MiroVale");
    if (!context_) return PA_ERR_INTERNAL;
    pa_context_set_state_callback(context_, &RecordStream::contextChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return pa_context_errno(context_);
    if (pa_threaded_mainloop_start(loop_) < 0) return PA_ERR_INTERNAL;
    double deadline = monotonicSeconds() + kOpenSeconds;
    if (int status = waitFor(deadline, [&] { return contextState_ == PA_CONTEXT_READY || ended_; })) return status;
    if (!alive()) return contextError();

    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = format.sampleRate;
    sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
    pa_buffer_attr attr{};
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Fragments of one device buffer, so each is handed over as soon as it is captured.
    attr.fragsize = bufferFrames(format) * format.bytesPerFrame();
    {
      pa_threaded_mainloop_lock(loop_);
      stream_ = pa_stream_new(context_, "Recording", &sampleFormat, nullptr);
      if (stream_) {
        pa_stream_set_state_callback(stream_, &RecordStream::streamChanged, this);
        pa_stream_set_read_callback(stream_, &RecordStream::readable, this);
        pa_stream_set_moved_callback(stream_, &RecordStream::moved, this);
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(stream_, nullptr, &attr, flags) < 0) {
          pa_stream_unref(stream_);
          stream_ = nullptr;
        }
      }
      pa_threaded_mainloop_unlock(loop_);
    }
    if (!stream_) return contextError();
    if (int status = waitFor(deadline, [&] { return streamState_ == PA_STREAM_READY || ended_; })) return status;
    if (!alive()) return contextError();
    std::lock_guard<std::mutex> lock(mutex_);
    opened_ = true;
    return 0;
  }

  // The stream and the connection are given up; no callback runs once this returns. Never waits
  // on the server. The loop thread ends first (after the callback it may be running): what it
  // used is then this thread's alone, ordered by the thread's end rather than by the loop's lock.
  void close() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    whenTimingKnown_ = nullptr;
    if (stream_) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_moved_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  // Seconds of sound the source and the server hold behind what has been taken from the stream;
  // negative for a source that hands its sound out ahead of its time. Nothing until the server
  // has told the stream's timing: then `whenKnown` is called once it has. Loop thread only.
  std::optional<double> latencySeconds(pa_stream* stream, TimingProc whenKnown) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0) {
      if (!timingAsked_) {
        whenTimingKnown_ = std::move(whenKnown);
        if (pa_operation* asked = pa_stream_update_timing_info(stream, &RecordStream::timingKnown, this)) {
          timingAsked_ = true;
          pa_operation_unref(asked);
        }
      }
      return std::nullopt;
    }
    double seconds = static_cast<double>(latency) / 1e6;
    return negative ? -seconds : seconds;
  }

  // Appends what the server has handed over to `into`. Loop thread only.
  static void takeAll(pa_stream* stream, std::vector<std::uint8_t>& into) {
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (no sound for a stretch) has no bytes; the times of what follows tell where it lies.
      if (data) into.insert(into.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
      pa_stream_drop(stream);
    }
  }

  // Whether the connection still stands: false once the server has ended it or gone.
  bool alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !ended_;
  }
  std::mutex& mutex() { return mutex_; }
  std::condition_variable& changed() { return changed_; }
  bool endedLocked() const { return ended_; }

 private:
  template <typename Ready>
  int waitFor(double deadline, Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready()) {
      double left = deadline - monotonicSeconds();
      if (left <= 0) return PA_ERR_TIMEOUT;
      changed_.wait_for(lock, std::chrono::duration<double>(left));
    }
    return 0;
  }

  int contextError() {
    pa_threaded_mainloop_lock(loop_);
    int status = context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL;
    pa_threaded_mainloop_unlock(loop_);
    return status ? status : PA_ERR_CONNECTIONREFUSED;
  }

  static void contextChanged(pa_context* context, void* self) {
    auto* stream = static_cast<RecordStream*>(self);
    std::lock_guard<std::mutex> lock(stream->mutex_);
    stream->contextState_ = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(stream->contextState_)) stream->end(pa_context_errno(context));
    stream->changed_.notify_all();
  }

  static void streamChanged(pa_stream* s, void* self) {
    auto* stream = static_cast<RecordStream*>(self);
    std::lock_guard<std::mutex> lock(stream->mutex_);
    stream->streamState_ = pa_stream_get_state(s);
    if (stream->streamState_ == PA_STREAM_READY) stream->source_ = sourceName(s);
    if (!PA_STREAM_IS_GOOD(stream->streamState_)) {
      pa_context* context = pa_stream_get_context(s);
      // With the connection still standing, it was the source that went (and no other took the
      // stream over).
      stream->sourceGone_ = PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
      stream->end(pa_context_errno(context));
    }
    stream->changed_.notify_all();
  }

  // The server moved the stream to another source: the one it recorded from went away (a
  // microphone unplugged), or the user chose another.
  static void moved(pa_stream* s, void* self) {
    auto* stream = static_cast<RecordStream*>(self);
    std::string now = sourceName(s);
    std::lock_guard<std::mutex> lock(stream->mutex_);
    LOG_W("PulseAudio: the recording's source %s went away or was changed: its sound now comes from %s",
          stream->source_.c_str(), now.c_str());
    stream->source_ = now;
  }

  static std::string sourceName(pa_stream* s) {
    const char* name = pa_stream_get_device_name(s);
    return name ? name : "(unknown)";
  }

  // Under mutex_: the server ended the stream or went. Said once for a stream that was
  // delivering; a failed open is told by its caller.
  void end(int status) {
    if (ended_) return;
    ended_ = true;
    if (!opened_) return;
    const char* why = pa_strerror(status ? status : PA_ERR_CONNECTIONTERMINATED);
    if (sourceGone_) {
      LOG_W("PulseAudio: the recording's source %s is gone (%s): no sound from here on", source_.c_str(), why);
    } else {
      LOG_W("PulseAudio: %s", why);
    }
  }

  static void timingKnown(pa_stream* s, int, void* self) {
    auto* stream = static_cast<RecordStream*>(self);
    stream->timingAsked_ = false;
    if (auto then = std::move(stream->whenTimingKnown_)) then(s);
  }

  static void readable(pa_stream* s, std::size_t, void* self) { static_cast<RecordStream*>(self)->onReadable_(s); }

  ReadableProc onReadable_;
  TimingProc whenTimingKnown_;  // loop thread only, until close() has ended it
  bool timingAsked_ = false;    // loop thread only
  // The opening and closing thread's: the loop thread is given the stream by its callbacks.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_.
  pa_context_state_t contextState_ = PA_CONTEXT_UNCONNECTED;
  pa_stream_state_t streamState_ = PA_STREAM_UNCONNECTED;
  bool ended_ = false;
  bool opened_ = false;
  bool sourceGone_ = false;
  std::string source_;  // the name of the source recorded from
};

class PulseAudioDevice : public AudioInputDevice {
 public:
  explicit PulseAudioDevice(const AudioFormat& format)
      : format_(format), frames_(bufferFrames(format)), buffer_(frames_ * format.bytesPerFrame()) {}
  ~PulseAudioDevice() override { stop(); }

  AudioFormat format() const override { return format_; }
  std::uint32_t bufferFrameSize() const override { return frames_; }
  void setInputCallback(InputProc proc) override { proc_ = std::move(proc); }

  int render(std::uint8_t* data, std::size_t bytes, std::size_t* written) override {
    std::size_t n = std::min(bytes, buffer_.size());
    std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n), data);
    *written = n;
    return 0;
  }

  double waitingSeconds() const override { return waitingSeconds_; }

  int start() override {
    if (stream_) return 0;
    pending_.clear();
    drainUntil_.reset();
    drained_ = false;
    stream_ = std::make_unique<RecordStream>();
    int status = stream_->open(format_, [this](pa_stream* s) { take(s); });
    if (status != 0) {
      // The caller tells it, with statusText.
      stream_.reset();
      return status;
    }
    return 0;
  }

  std::string statusText(int status) const override { return std::string("PulseAudio: ") + pa_strerror(status); }

  int stop() override {
    if (!stream_) return 0;
    {
      // The sound captured up to now is still read out of the server, for a while at most.
      std::unique_lock<std::mutex> lock(stream_->mutex());
      drainUntil_ = monotonicSeconds();
      stream_->changed().wait_for(lock, std::chrono::duration<double>(kStopDrainSeconds),
                                  [&] { return drained_ || stream_->endedLocked(); });
      if (!drained_ && !stream_->endedLocked()) {
        LOG_W("PulseAudio: the sound up to the stop did not come within %.1f s", kStopDrainSeconds);
      }
    }
    // Closing never waits on the server, and no buffer is handed over once it returns.
    stream_->close();
    stream_.reset();
    return 0;
  }

 private:
  // Loop thread: the server's bytes are cut into device buffers, each handed to the callback,
  // once the server's timing tells when their sound was captured. Until then they wait: a burst
  // stamped with the time it is read would squeeze seconds of sound into a moment.
  void take(pa_stream* s) {
    // The latency is told while what was handed over is still the stream's, so that it counts.
    auto latency = stream_->latencySeconds(
        s, [this](pa_stream* known) { deliver(stream_->latencySeconds(known, nullptr), pending_.size()); });
    std::size_t keptBefore = pending_.size();
    RecordStream::takeAll(s, pending_);
    deliver(latency, keptBefore);
  }

  // Hands over the whole buffers in pending_. `latency` is what the server held when
  // `keptBefore` bytes of pending_ had been taken from it: behind each buffer lie that, and the
  // bytes taken and not yet handed over.
  void deliver(std::optional<double> latency, std::size_t keptBefore) {
    if (!latency) return;
    double readAt = monotonicSeconds();
    double bytesPerSecond = static_cast<double>(format_.sampleRate) * format_.bytesPerFrame();
    double behind = *latency + static_cast<double>(keptBefore) / bytesPerSecond;
    std::size_t offset = 0;
    while (pending_.size() - offset >= buffer_.size()) {
      std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(offset),
                pending_.begin() + static_cast<std::ptrdiff_t>(offset + buffer_.size()), buffer_.begin());
      offset += buffer_.size();
      behind -= static_cast<double>(buffer_.size()) / bytesPerSecond;
      // A source ahead of its time holds nothing behind a buffer. What was captured while the
      // callbacks before this one ran waits behind it too: a slow callback must not move the
      // capture times of the rest of a burst.
      waitingSeconds_ = std::max(0.0, behind) + (monotonicSeconds() - readAt);
      if (proc_) proc_(frames_);
      noteDrained(readAt - std::max(0.0, behind));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  // The buffer just handed over ends with sound captured at `capturedUpTo`: once that reaches
  // the stop, the stop has all it waits for.
  void noteDrained(double capturedUpTo) {
    std::lock_guard<std::mutex> lock(stream_->mutex());
    if (drainUntil_ && capturedUpTo >= *drainUntil_ && !drained_) {
      drained_ = true;
      stream_->changed().notify_all();
    }
  }

  AudioFormat format_;
  std::uint32_t frames_;
  std::vector<std::uint8_t> buffer_;    // loop thread only
  std::vector<std::uint8_t> pending_;   // loop thread only
  double waitingSeconds_ = 0;           // loop thread only
  InputProc proc_;
  std::unique_ptr<RecordStream> stream_;
  // Under the stream's mutex.
  std::optional<double> drainUntil_;  // monotonic seconds of the stop
  bool drained_ = false;
};

// Whether a file of that kind is at the path.
bool isSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Where the client library looks for a server: one named, a socket in place (the user's, or the
// system-wide one), or a server program that the session starts or the library spawns.
bool pulseAudioIsTheSoundSystem() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server && *server) return true;
  std::vector<std::string> sockets = {"/run/pulse/native", "/var/run/pulse/native",
                                      "/run/user/" + std::to_string(getuid()) + "/pulse/native"};
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime) {
    sockets.push_back(std::string(runtime) + "/native");
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    sockets.push_back(std::string(runtime) + "/pulse/native");
  }
  if (std::any_of(sockets.begin(), sockets.end(), isSocket)) return true;
  return findOnPath("pulseaudio") || findOnPath("pipewire-pulse");
}

}  // namespace

std::unique_ptr<PulseAudioInput> PulseAudioInput::create(std::string* reason) {
  if (!pulseAudioIsTheSoundSystem()) {
    if (reason) *reason = "PulseAudio: no server named, running or installed";
    return nullptr;
  }
  return std::unique_ptr<PulseAudioInput>(new PulseAudioInput());
}

std::unique_ptr<AudioInputDevice> PulseAudioInput::openDefaultInput(const AudioFormat& format, AudioInputError* error) {
  if (format.bitsPerChannel != 16 || format.channels == 0 || format.channels > 32 || format.sampleRate == 0) {
    if (error) *error = {AudioInputError::kStreamFormat, -1, "only signed 16-bit samples"};
    return nullptr;
  }
  return std::make_unique<PulseAudioDevice>(format);
}

}  // namespace mirovale

/*
 * Opens the default sound input as mono PCM at the requested rate and depth, and queues the
 * buffers it delivers for a reader. create builds a sampler and runs createAudioUnit, which opens
 * the device, reads its buffer frame size, allocates one interleaved buffer and installs
 * AudioInputProc as the input callback; a failed step makes create answer null with that step's
 * text. Between start and stop, the device's callback renders into that buffer, copies what was
 * written into an AudioSample stamped with its capture time, and pushes it at the front of the
 * queue under _sampleArrayMutex. getLastSample takes from the back, so the oldest buffer comes out
 * first.
 */
#include "helper/capture/AudioSampler.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace mirovale {

namespace {

// The failed step's text, ending in the service's status: "... (ID=%d)".
std::string stepText(const AudioInputError& error) {
  // The default text stands for kNoService; each other step replaces it, so kInitialize with
  // status -50 gives "Could not initialize the AudioUnit (ID=-50)".
  const char* step = "Couldn't open AudioUnit component";
  switch (error.step) {
    case AudioInputError::kNoService: break;
    case AudioInputError::kNoDefaultDevice: step = "Couldn't get default input device"; break;
    case AudioInputError::kStreamFormat: step = "Could not change the stream format of the output device"; break;
    case AudioInputError::kBufferSize: step = "Could not determine audio sample size"; break;
    case AudioInputError::kInitialize: step = "Could not initialize the AudioUnit"; break;
  }
  return std::string(step) + " (ID=" + std::to_string(error.status) + ")";
}

}  // namespace

AudioSampler::AudioSampler(AudioInput& input, const RunLoop& clock, std::uint32_t sampleRate,
                           std::uint32_t bitsPerChannel)
    : input_(input), clock_(clock), _sampleRate(sampleRate), _bitsPerChannel(bitsPerChannel) {}

std::unique_ptr<AudioSampler> AudioSampler::create(AudioInput& input, const RunLoop& clock, std::uint32_t sampleRate,
                                                   std::uint32_t bitsPerChannel, std::string* reason) {
  std::unique_ptr<AudioSampler> sampler(new AudioSampler(input, clock, sampleRate, bitsPerChannel));
  if (auto error = sampler->createAudioUnit()) {
    LOG_E("Failed to initialise audio sampler: %s", error->c_str());
    // The caller's reason gets the same text that is logged; a null reason is allowed.
    if (reason) *reason = *error;
    return nullptr;
  }
  return sampler;
}

AudioSampler::~AudioSampler() {
  // Stopping the device waits for a callback in progress, so none runs on a sampler that is gone.
  if (_audioUnit) _audioUnit->stop();
  _audioUnit.reset();
  destroyAudioBufferList(std::move(_audioBuffer));
}

std::optional<std::string> AudioSampler::createAudioUnit() {
  // A unit already open is stopped and dropped before a new one is opened.
  if (_audioUnit) _audioUnit->stop();
  _audioUnit.reset();
  // Capture is always mono, whatever the device offers.
  _audioChannels = 1;
  _actualOutputFormat = AudioFormat{_sampleRate, _audioChannels, _bitsPerChannel};
  AudioInputError error;
  auto unit = input_.openDefaultInput(_actualOutputFormat, &error);
  if (!unit) return stepText(error);
  _audioDeviceFormat = unit->format();
  _audioSamples = unit->bufferFrameSize();
  // A zero frame size would give an empty buffer, so it is reported as the buffer-size step with
  // status 0.
  if (_audioSamples == 0) return stepText({AudioInputError::kBufferSize, 0, ""});
  // The size is frames times bytes per frame: 512 frames at 2 bytes per frame gives 1024 bytes.
  _audioBuffer = allocateAudioBufferList(_actualOutputFormat.channels, _audioSamples * _actualOutputFormat.bytesPerFrame());
  if (!_audioBuffer) return std::string("Could not allocate buffers for recording (ID=0)");
  unit->setInputCallback([this](std::uint32_t frames) { AudioInputProc(this, frames); });
  // The unit is kept only once every step has passed; on failure the local unit is dropped with
  // it.
  _audioUnit = std::move(unit);
  return std::nullopt;
}

std::unique_ptr<AudioBufferList> AudioSampler::allocateAudioBufferList(std::uint32_t numChannels, std::uint32_t size) {
  auto list = std::make_unique<AudioBufferList>();
  // One interleaved buffer holds all channels: the device delivers them packed together.
  list->buffers.resize(1);
  list->buffers[0].numberChannels = numChannels;
  list->buffers[0].data.assign(size, 0);
  return list;
}

void AudioSampler::destroyAudioBufferList(std::unique_ptr<AudioBufferList> list) { list.reset(); }

bool AudioSampler::start() {
  {
    std::lock_guard<std::mutex> lock(_sampleArrayMutex);
    // The queue is emptied first, so buffers left from an earlier run are never read as part of
    // this one.
    _sampleArray.clear();
  }
  if (!_audioUnit) return false;
  int status = _audioUnit->start();
  LOG_D("Starting audio capture");
  if (status != 0) {
    LOG_E("Unable to start recording audio, err=%i: %s", status, _audioUnit->statusText(status).c_str());
    return false;
  }
  return true;
}

void AudioSampler::stop() {
  if (_audioUnit) {
    int status = _audioUnit->stop();
    LOG_D("Stopping audio capture");
    if (status != 0) LOG_E("Unable to stop recording audio!");
  }
}

std::shared_ptr<AudioSample> AudioSampler::getLastSample() {
  std::lock_guard<std::mutex> lock(_sampleArrayMutex);
  std::shared_ptr<AudioSample> sample;
  if (!_sampleArray.empty()) {
    sample = std::move(_sampleArray.back());
    _sampleArray.pop_back();
  }
  LOG_D("Audio samples count:%d", static_cast<int>(_sampleArray.size()));
  return sample;
}

std::size_t AudioSampler::queuedSamples() const {
  std::lock_guard<std::mutex> lock(_sampleArrayMutex);
  return _sampleArray.size();
}

void AudioInputProc(AudioSampler* sampler, std::uint32_t frames) {
  if (!sampler) return;
  double now = sampler->clock_.now();
  auto& buffer = sampler->_audioBuffer->buffers[0].data;
  std::size_t frameBytes = sampler->_actualOutputFormat.bytesPerFrame();
  std::size_t written = 0;
  // The render is capped at the buffer's size: 1024 frames at 2 bytes asks for 2048 bytes, but a
  // 1024-byte buffer takes only 1024.
  int status = sampler->_audioUnit->render(buffer.data(), std::min<std::size_t>(buffer.size(), frames * frameBytes), &written);
  if (status != 0) {
    LOG_E("AudioUnitRender() failed with error %i", status);
    return;
  }
  // The buffer's first frame was captured its own length, and the length of what the device
  // still holds behind it, before it was handed over.
  double captureTime = now - static_cast<double>(written / frameBytes) / sampler->_sampleRate -
                       std::max(0.0, sampler->_audioUnit->waitingSeconds());
  std::lock_guard<std::mutex> lock(sampler->_sampleArrayMutex);
  std::vector<std::uint8_t> copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
  auto sample = std::make_shared<AudioSample>(std::move(copy), captureTime);
  // Once kMaxQueuedSamples buffers wait unread, each new one is dropped with a warning.
  if (sampler->_sampleArray.size() < AudioSampler::kMaxQueuedSamples) {
    sampler->_sampleArray.push_front(std::move(sample));
  } else {
    LOG_W("Too many samples!");
  }
}

}  // namespace mirovale

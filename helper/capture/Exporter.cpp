/*
 * Orders the encoder's writes. Each write takes a numbered turn, waits under encoderLock until
 * `served` reaches its number, hands its data to the muxer, and ends its turn. A turn whose thread
 * never ran is marked abandoned so later writes are not blocked. writeOut finishes the muxer once,
 * and the destructor finishes a file that has pictures.
 */
#include "helper/capture/Exporter.h"

#include "helper/capture/AudioSample.h"
#include "platform/Log.h"

namespace mirovale {

// One mutex for all encoders, so writes of different recordings also take turns on it.
std::mutex Exporter::encoderLock;

namespace {
// Wakes the writes waiting for their turn; used with encoderLock.
std::condition_variable encoderTurn;
}  // namespace

Exporter::Exporter(OpenGLContext* context, Size source, Size destination, std::uint32_t audioChannels,
                   std::uint32_t sampleRate, std::uint32_t bitsPerChannel)
    : _source(source),
      _destination(destination),
      _sampleRate(sampleRate),
      _bits(bitsPerChannel),
      _context(context),
      _audioChannels(audioChannels),
      scaler_(static_cast<int>(source.width), static_cast<int>(source.height), static_cast<int>(destination.width),
              static_cast<int>(destination.height)) {}

std::shared_ptr<Exporter> Exporter::create(OpenGLContext* context, Size source, Size destination,
                                           std::uint32_t audioChannels, std::uint32_t sampleRate,
                                           std::uint32_t bitsPerChannel) {
  // Built with new because the constructor is private, and held by shared_ptr because writes call
  // shared_from_this.
  return std::shared_ptr<Exporter>(
      new Exporter(context, source, destination, audioChannels, sampleRate, bitsPerChannel));
}

Exporter::~Exporter() { cleanUp(); }

void Exporter::cleanUp() {
  // Every write thread holds the encoder, so none runs now. A file without pictures is finished
  // by the muxer's own tear-down.
  if (writtenFrame()) writeOut();
}

void Exporter::setFrameRate(std::uint8_t rate) {
  LOG_D("Setting frame rate to %d", rate);
  _rate = rate;
}

bool Exporter::initialiseStreams(const std::string& path) {
  _path = path;
  MovieWriter::Settings settings;
  settings.sourceWidth = static_cast<int>(_source.width);
  settings.sourceHeight = static_cast<int>(_source.height);
  settings.width = static_cast<int>(_destination.width);
  settings.height = static_cast<int>(_destination.height);
  // The frame rate is read here, so setFrameRate only counts before this call.
  settings.frameRate = _rate;
  settings.audioChannels = _audioChannels;
  settings.sampleRate = _sampleRate;
  std::lock_guard<std::mutex> lock(encoderLock);
  // open_ is set under the lock that write threads check it under.
  open_ = muxer_.open(path, settings);
  return open_;
}

bool Exporter::isOpen() const {
  std::lock_guard<std::mutex> lock(encoderLock);
  return open_;
}

std::optional<std::string> Exporter::failure() const { return muxer_.failure(); }

std::uint64_t Exporter::droppedPictures() const { return lostPictures_.load() + muxer_.droppedPictures(); }

bool Exporter::writtenFrame() const {
  std::lock_guard<std::mutex> lock(encoderLock);
  return _writtenFrame;
}

void Exporter::waitForTurn(std::unique_lock<std::mutex>& lock, Turns& turns, std::uint64_t turn) {
  // wait releases the lock while blocked and re-checks on every notify_all; a write for turn 2
  // that arrives first sleeps until turns 0 and 1 have ended.
  encoderTurn.wait(lock, [&] { return turns.served == turn; });
}

void Exporter::endTurn(Turns& turns) {
  ++turns.served;
  while (turns.abandoned.erase(turns.served)) ++turns.served;
  encoderTurn.notify_all();
}

void Exporter::abandonTurn(Turns& turns, std::uint64_t turn) {
  std::lock_guard<std::mutex> lock(encoderLock);
  // Without this step, every later write of the medium would wait forever for the missing turn.
  if (turns.served == turn) {
    endTurn(turns);
  } else {
    turns.abandoned.insert(turn);
  }
}

void Exporter::writeAudioInThread(std::shared_ptr<AudioSample> sample, double recordingTime) {
  if (!sample) return;
  // The turn is taken and the count raised before the thread exists, so order follows the calls
  // and canWriteAudio sees the write at once.
  std::uint64_t turn = audioTurns_.issued++;
  ++audioWritesInFlight_;
  // The captured pointer keeps the encoder alive until the thread ends.
  auto self = shared_from_this();
  bool started = writes_.spawn("rec:awrite", [self, sample, recordingTime, turn] {
    self->writeAudio(sample, recordingTime, turn);
    --self->audioWritesInFlight_;
  });
  if (!started) {
    LOG_E("Unable to start audio write thread");
    --audioWritesInFlight_;
    abandonTurn(audioTurns_, turn);
  }
}

void Exporter::writeAudio(std::shared_ptr<AudioSample> sample, double recordingTime, std::uint64_t turn) {
  std::unique_lock<std::mutex> lock(encoderLock);
  waitForTurn(lock, audioTurns_, turn);
  // After writeOut the sample is dropped, but the turn still ends so later writes do not stall.
  if (open_) muxer_.addSound(std::move(sample), recordingTime);
  endTurn(audioTurns_);
}

void Exporter::writeOut(std::optional<double> endTime) {
  std::lock_guard<std::mutex> lock(encoderLock);
  if (!open_) return;
  // Clearing it makes cleanUp after writeOut do nothing, and open_ false makes a second writeOut
  // return early.
  _writtenFrame = false;
  muxer_.finish(endTime);
  open_ = false;
}

}  // namespace mirovale

#include "helper/capture/MovieMaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "helper/capture/AudioSampler.h"
#include "helper/capture/Exporter.h"
#include "helper/capture/Frame.h"
#include "helper/capture/FrameController.h"
#include "helper/capture/MovieWriter.h"
#include "helper/capture/RecordingFolder.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/StepTimes.h"

namespace mirovale {

namespace {

// Recorded pictures are at most this wide; taller screens keep their proportions.
constexpr std::int32_t kMaxRecordedWidth = 840;
// A sound start longer than this is told at W: the recording begins that much late. Raising it
// leaves longer holds unseen in an ordinary log; lowering it warns of a server that is merely busy.
constexpr double kSlowSoundStartSeconds = 0.5;

// Creates the file, failing when anything exists under its name. It has the mode a new document
// of the user's gets, which it keeps when it is moved where the user chose; its private folder
// keeps others out meanwhile.
bool createExclusively(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    LOG_E("Unable to create %s: %s", path.c_str(), describeError(errno).c_str());
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

int displayLinkCallback(MovieMaker* recorder) {
  if (recorder) recorder->displayCallback();
  return 0;
}

MovieMaker::MovieMaker(Platform& platform, std::int32_t width, std::int32_t height, std::uint8_t format,
                       std::uint32_t audioChannels, std::uint32_t sampleRate, std::uint32_t bitsPerChannel)
    : platform_(platform),
      _width(width),
      _height(height),
      _format(format),
      _audioChannels(audioChannels),
      _samples(sampleRate),
      _bits(bitsPerChannel) {}

std::unique_ptr<MovieMaker> MovieMaker::create(Platform& platform, std::int32_t width, std::int32_t height,
                                               std::uint8_t format, std::uint32_t audioChannels,
                                               std::uint32_t sampleRate, std::uint32_t bitsPerChannel,
                                               const std::shared_ptr<OpenGLContext>& context,
                                               std::string* reason) {
  std::string why;
  if (!reason) reason = &why;
  std::unique_ptr<MovieMaker> maker(
      new MovieMaker(platform, width, height, format, audioChannels, sampleRate, bitsPerChannel));
  if (!context) {
    LOG_E("No OpenGL context provided");
    *reason = "no OpenGL context";
    return nullptr;
  }
  maker->_context = context;
  if (!maker->createDisplayLink()) {
    LOG_E("Failed to create display link");
    *reason = "no display link";
    return nullptr;
  }
  maker->_audioSampler =
      AudioSampler::create(*platform.audioInput, *platform.runLoop, sampleRate, bitsPerChannel, reason);
  if (!maker->_audioSampler) {
    LOG_E("Unable to create audio sampler");
    *reason = "no sound input: " + *reason;
    return nullptr;
  }
  return maker;
}

MovieMaker::~MovieMaker() {
  // No tick may follow; a recording still running is finished as stop would.
  if (_state != MovieStateStopped) stop();
  destroyDisplayLink();
  grabber_.reset();
  if (_exporter) _exporter->waitForWrites();
}

bool MovieMaker::createDisplayLink() {
  if (_displayLink) destroyDisplayLink();
  std::string reason;
  _displayLink = platform_.displayLinks->createWithMainDisplay(&reason);
  if (!_displayLink) {
    LOG_PLAIN("Unable to create display link");
    return false;
  }
  _displayLink->setOutputCallback([this] { displayLinkCallback(this); });
  return true;
}

void MovieMaker::startDisplayLink() {
  if (_displayLink) _displayLink->start();
}

void MovieMaker::stopDisplayLink() {
  if (_displayLink) _displayLink->stop();
}

void MovieMaker::destroyDisplayLink() {
  if (!_displayLink) return;
  _displayLink->stop();
  _displayLink.reset();
}

Size MovieMaker::destinationSize(std::int32_t width, std::int32_t height) {
  std::int32_t destinationWidth = width <= kMaxRecordedWidth ? width : kMaxRecordedWidth;
  double destinationHeight = height / (static_cast<double>(width) / destinationWidth);
  return Size{static_cast<double>(destinationWidth), static_cast<double>(static_cast<float>(destinationHeight))};
}

bool MovieMaker::setup() {
  StepTimes steps(*platform_.runLoop, "Recording start");
  // The last recording's threads have all ended before its objects are given up.
  grabber_.reset();
  if (_exporter) _exporter->waitForWrites();
  steps.done("the last recording's threads");

  _frameController = FrameController::create(platform_, _context.lock(), _width, _height);
  steps.done("frame pool");
  Size destination = destinationSize(_width, _height);
  _exporter = Exporter::create(_context.lock().get(),
                               Size{static_cast<double>(static_cast<float>(_width)),
                                    static_cast<double>(static_cast<float>(_height))},
                               destination, _audioChannels, _samples, _bits);
  if (!_exporter) {
    LOG_E("Unable to create exporter");
    return false;
  }
  steps.done("encoder");
  // The bit rate is spread over the frames the display gives.
  if (_displayLink) _exporter->setFrameRate(static_cast<std::uint8_t>(std::min(_displayLink->refreshRate() + 0.5, 255.0)));

  _outPath.reset();
  // The folder of the last recording stays locked: its file may still wait for the save panel.
  auto folder = RecordingFolder::create();
  if (!folder) return false;
  folder_ = std::move(folder);
  double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  char name[96];
  std::snprintf(name, sizeof name, "BramtelVC_%f.%s", seconds, _format == MovieFormatMOV ? "mov" : "flv");
  std::string path = joinPath(folder_->path(), name);
  if (!createExclusively(path)) {
    removeTree(folder_->path());
    return false;
  }
  _outPath = path;
  steps.done("folder");
  if (!_exporter->initialiseStreams(path)) {
    removeTree(folder_->path());
    return false;
  }
  steps.done("movie file");
  return true;
}

bool MovieMaker::start() {
  if (_state != MovieStateStopped) return false;
  if (!setup()) return false;
  grabber_ = FrameGrabber::create([this](const FrameGrabber::Request& request, bool read) { grabbed(request, read); });
  if (!grabber_) {
    LOG_E("Unable to start grab thread");
    _exporter->writeOut();
    removeTree(folder_->path());
    _outPath.reset();
    return false;
  }
  _startTime = 0;
  recordingTicks_ = 0;
  droppedTicks_ = 0;
  firstRefresh_.reset();
  lastSlot_ = -1;
  lastGrabbedSlot_ = -1;
  _state = MovieStateRecording;
  StepTimes steps(*platform_.runLoop, "Recording start");
  // The sound is open and capturing before the first tick (opening it can take a while), so the
  // recording's first moments have their sound.
  _audioSampler->start();
  // The recording begins only after this: a sound server that is slow or stopped holds it back.
  if (double seconds = steps.done("sound input"); seconds > kSlowSoundStartSeconds) {
    LOG_W("Recording start: the sound input took %.2f s to start: the recording begins that much late", seconds);
  }
  displayStartedAt_ = platform_.runLoop->now();
  startDisplayLink();
  steps.done("display link");
  return true;
}

void MovieMaker::grabbed(const FrameGrabber::Request& request, bool read) {
  if (read) {
    lastGrabbedSlot_ = request.slot;
  } else {
    if (request.writeTurn) _exporter->skipVideoTurn(*request.writeTurn);
    ++droppedTicks_;
  }
}

double MovieMaker::tickTime() {
  double rate = _displayLink ? _displayLink->refreshRate() : 0;
  std::uint64_t refresh = _displayLink ? _displayLink->refreshCount() : 0;
  if (!firstRefresh_) firstRefresh_ = refresh;
  auto slot = static_cast<std::int64_t>(refresh - *firstRefresh_);
  // A tick never shares its refresh's time with the one before.
  if (slot <= lastSlot_) slot = lastSlot_ + 1;
  lastSlot_ = slot;
  return rate > 0 ? static_cast<double>(slot) / rate : 0.0;
}

std::size_t MovieMaker::soundWritesInFlight() const { return _exporter ? _exporter->audioWritesInFlight() : 0; }

std::uint64_t MovieMaker::refreshesWithoutTick() const {
  auto refreshes = static_cast<std::uint64_t>(lastSlot_ + 1);
  return refreshes > recordingTicks_ ? refreshes - recordingTicks_ : 0;
}

std::uint64_t MovieMaker::droppedPictures() const {
  return droppedTicks_.load() + (_exporter ? _exporter->droppedPictures() : 0);
}

void MovieMaker::writeSample(const std::shared_ptr<AudioSample>& sample, double startTime) {
  // Sound from before the recording's first tick has no place in it.
  if (startTime == 0) return;
  _exporter->writeAudioInThread(sample, sample->captureTime() - startTime);
}

int MovieMaker::displayCallback() {
  if (!_frameController || !_exporter) return 0;
  if (_state == MovieStateRecording) {
    ++recordingTicks_;
    double expected = 0;
    _startTime.compare_exchange_strong(expected, platform_.runLoop->now());
    double now = platform_.runLoop->now();
    double time = tickTime();
    if (auto frame = _frameController->getLastFreeFrame()) {
      std::uint64_t turn = _exporter->takeVideoTurn();
      frame->setTick(time, turn);
      // The refresh's own moment, which a tick that runs late is already behind.
      bool onGrid = _displayLink && _displayLink->refreshRate() > 0;
      double due = onGrid ? _startTime + time : now;
      grabber_->request({std::move(frame), lastSlot_, due + kMaxGrabLatenessSeconds, turn});
    } else {
      // Every frame is being grabbed or written: this tick has no picture.
      ++droppedTicks_;
    }
    if (auto filled = _frameController->getLastFilledFrame()) {
      _exporter->writeVideoFrameInThread(std::move(filled));
    } else if (_exporter->canWriteAudio()) {
      if (auto sample = _audioSampler->getLastSample()) writeSample(sample, _startTime);
    }
  }
  // Sound writes beyond the bound wait in the sampler's queue for the next tick.
  while (_exporter->canWriteAudio()) {
    auto sample = _audioSampler->getLastSample();
    if (!sample) break;
    writeSample(sample, _startTime);
  }
  return 0;
}

std::optional<std::string> MovieMaker::stop() {
  if (_state == MovieStateStopped) return std::nullopt;
  // The moment of the stop, before waiting for the tick in progress.
  double stopTime = platform_.runLoop->now();
  stopDisplayLink();
  _state = MovieStateStopped;
  double rate = _displayLink ? _displayLink->refreshRate() : 0;
  // Stopped before its first tick: the recording began when its display link started, and the
  // stop's picture stands for its first tick.
  double unset = 0;
  _startTime.compare_exchange_strong(unset, displayStartedAt_);
  // What the last ticks left behind still belongs to the recording: grabbed frames and captured
  // sound go into the file before it is finished. The stop's own picture is read next, close to
  // the stop and after every tick's; stopping the sound, which can take a while, comes after it.
  finishGrabs();
  auto finalSlot = finalPictureSlot(stopTime, rate);
  // The recording ends where its last tick's picture does; sound goes up to there.
  std::optional<double> end;
  if (lastSlot_ >= 0 && rate > 0) end = static_cast<double>(lastSlot_ + 1) / rate;
  if (finalSlot) grabFinalPicture(*finalSlot, rate, stopTime + kMaxStopPictureLatenessSeconds);
  // Stopping the sampler hands over the sound the device captured up to now.
  _audioSampler->stop();
  while (auto sample = _audioSampler->getLastSample()) {
    // Sound captured after the end is not the recording's.
    if (end && sample->captureTime() - _startTime >= *end) continue;
    if (!_exporter->canWriteAudio()) _exporter->waitForWrites();
    writeSample(sample, _startTime);
  }
  _exporter->waitForWrites();
  _exporter->writeOut(end);
  LOG_I("Recording stopped: %llu pictures written, %llu ticks without a picture, %llu refreshes without a tick, "
        "%.2f s of sound filled with silence",
        static_cast<unsigned long long>(_exporter->picturesWritten()),
        static_cast<unsigned long long>(droppedPictures()),
        static_cast<unsigned long long>(refreshesWithoutTick()), _exporter->silenceSeconds());
  auto path = std::move(_outPath);
  _outPath.reset();
  return path;
}

void MovieMaker::handOverFilledFrames() {
  while (auto filled = _frameController->getLastFilledFrame()) _exporter->writeVideoFrameInThread(std::move(filled));
}

void MovieMaker::finishGrabs() {
  if (grabber_) grabber_->finish([this] { handOverFilledFrames(); });
  handOverFilledFrames();
}

std::optional<std::int64_t> MovieMaker::finalPictureSlot(double stopTime, double rate) {
  if (_startTime == 0 || rate <= 0) return std::nullopt;
  // The refresh the stop falls in. A tick thread held up at the end, or ticks that found every
  // frame in use, would otherwise leave the recording shorter than asked for.
  constexpr double kSlack = 1e-6;
  auto stopSlot = static_cast<std::int64_t>(std::floor((stopTime - _startTime) * rate + kSlack));
  stopSlot = std::max<std::int64_t>(stopSlot, 0);
  if (stopSlot > lastSlot_) {
    // The stop stands for a tick of its own.
    ++recordingTicks_;
    lastSlot_ = stopSlot;
    return stopSlot;
  }
  if (lastSlot_ > lastGrabbedSlot_.load()) {
    // The last tick has no picture (no frame was free, or its grab read nothing): it gets one
    // now, and counts as dropped again only if that fails too.
    --droppedTicks_;
    return lastSlot_;
  }
  return std::nullopt;
}

void MovieMaker::grabFinalPicture(std::int64_t slot, double rate, double deadline) {
  // The writes handed over give their frames back and let their screens go, which the picture
  // may need, until its deadline.
  constexpr double kFrameWaitSeconds = 0.005;
  auto frame = _frameController->getLastFreeFrame();
  while (!frame && platform_.runLoop->now() < deadline) {
    bool writesDone = _exporter->waitForWrites(kFrameWaitSeconds);
    frame = _frameController->getLastFreeFrame();
    if (writesDone) break;
  }
  if (!frame) {
    LOG_W("The picture at the stop is left out: no frame came back from the encoder in time");
    ++droppedTicks_;
    return;
  }
  std::uint64_t turn = _exporter->takeVideoTurn();
  frame->setTick(static_cast<double>(slot) / rate, turn);
  if (!frame->grabScreenAsync(deadline)) {
    LOG_W("The picture at the stop is left out: the screen could not be read in time");
    _exporter->skipVideoTurn(turn);
    ++droppedTicks_;
    return;
  }
  handOverFilledFrames();
}

std::optional<std::string> MovieMaker::failure() const {
  return _exporter ? _exporter->failure() : std::nullopt;
}

std::uint64_t MovieMaker::picturesWritten() const { return _exporter ? _exporter->picturesWritten() : 0; }

bool MovieMaker::plays(const std::string& moviePath, std::string* reason) {
  return MovieWriter::isPlayable(moviePath, reason);
}

void MovieMaker::removeTemporaryFolder(const std::string& moviePath) {
  std::string folder = parentPath(moviePath);
  if (lastPathComponent(folder).rfind("BramtelVC-", 0) == 0) rmdir(folder.c_str());
}

}  // namespace mirovale
